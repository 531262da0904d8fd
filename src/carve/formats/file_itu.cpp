// iTunes / iPod music databases (iTunesDB).
//
// The database is one "mhbd" record: "mhbd", its header length (0x68, little-endian 32-bit), the
// length of the whole database (at 8), then further header fields; its children are the "mhsd"
// data sets that start right after the header. The database's length is the total length field.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_itu(format_stats_t *stats);

const format_descriptor_t format_itu = {
    .extension = "itu", .description = "iTunes database", .register_checks = register_itu};

namespace {

const uint8_t itu_magic[8] = {'m', 'h', 'b', 'd', 0x68, 0x00, 0x00, 0x00};
constexpr unsigned header_length = 0x68;

int header_check_itu(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < header_length + 12)
    return 0;
  const uint32_t total = read_le32(buffer, 8);
  // The first data set follows the header; its own header is at least 12 bytes.
  if (total < header_length + 12 || std::memcmp(buffer + header_length, "mhsd", 4) != 0 ||
      read_le32(buffer, header_length + 4) < 12)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "itu";
  new_record->expected_size = total;
  new_record->data_check = data_check_size;
  return 1;
}

} // namespace

static void register_itu(format_stats_t *stats) {
  add_header_check(0, itu_magic, sizeof(itu_magic), header_check_itu, stats);
}
