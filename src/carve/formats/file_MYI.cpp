// MySQL table files: MyISAM indexes (.MYI) and table definitions (.frm).
//
// A MyISAM index starts with its state header: FE FE 07 01, the options, the header length, the
// lengths of the state and base parts, the key counts, then the state itself: open count, changed
// and sort flags, the record counts and the index file's length (64-bit big-endian at 60), which
// is the file's exact size.
//
// A table definition starts with FE 01, the definition version (9 to 12), the storage engine, a 1,
// the block size 4096 (16-bit little-endian at 6) and at 27 the long-field-packing mark 2.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_MYI(format_stats_t *stats);

} // namespace

const format_descriptor_t format_MYI = {
    .extension = "MYI", .description = "MySQL (myi/frm)", .max_size = 0ULL, .register_checks = register_MYI};

namespace {

// Offsets in the index state header.
constexpr unsigned myi_header_length = 6; // 16-bit big-endian
constexpr unsigned myi_state_length = 8;
constexpr unsigned myi_base_length = 10;
constexpr unsigned myi_key_parts = 14;
constexpr unsigned myi_unique_parts = 16;
constexpr unsigned myi_keys = 18;
constexpr unsigned myi_uniques = 19;
constexpr unsigned myi_key_file_length = 60; // 64-bit big-endian
constexpr unsigned myi_data_file_length = 68;
// Index blocks are 1 KiB (the smallest key block size); the file is a whole number of them.
constexpr uint64_t myi_block = 1024;

int header_check_myi(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 128)
    return 0;
  const unsigned header_length = read_be16(buffer, myi_header_length);
  const unsigned state_length = read_be16(buffer, myi_state_length);
  const unsigned base_length = read_be16(buffer, myi_base_length);
  const unsigned keys = buffer[myi_keys];
  const unsigned uniques = buffer[myi_uniques];
  const unsigned key_parts = read_be16(buffer, myi_key_parts);
  // The state part (which counts the 24 bytes before it) and the base part fit in the header; a table has at most 64
  // keys, each with 1 to 32 parts (the unique constraints add theirs).
  if (state_length < 24 + 64 || base_length < 64 || header_length < state_length + base_length || keys > 64 ||
      uniques > keys + 64 || key_parts < keys || key_parts > 32 * 64 + 64 ||
      read_be16(buffer, myi_unique_parts) > key_parts)
    return 0;
  const uint64_t key_file_length = read_be64(buffer, myi_key_file_length);
  const uint64_t data_file_length = read_be64(buffer, myi_data_file_length);
  if (key_file_length < header_length || key_file_length % myi_block != 0 || (key_file_length >> 48) != 0 ||
      (data_file_length >> 48) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "MYI";
  new_record->expected_size = key_file_length;
  new_record->data_check = data_check_size;
  return 1;
}

int header_check_frm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  if (buffer[2] < 9 || buffer[2] > 12 || buffer[4] != 1 || read_le16(buffer, 6) != 4096 || buffer[27] != 2 ||
      buffer[32] != 0 || buffer[3] > 42)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "frm";
  // The definition's first parts: the 64-byte header and the key block at 4096.
  new_record->min_size = 4096 + 64;
  return 1;
}

const uint8_t sig_myi[4] = {0xFE, 0xFE, 0x07, 0x01};
const uint8_t sig_frm[2] = {0xFE, 0x01};

void register_MYI(format_stats_t *stats) {
  add_header_check(0, sig_myi, 4, header_check_myi, stats);
  add_header_check(0, sig_frm, 2, header_check_frm, stats);
}

} // namespace
