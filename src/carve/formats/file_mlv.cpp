// Magic Lantern raw video (MLV).
//
// An MLV file is a run of blocks, each a four-character type and a 32-bit little-endian block size
// that counts the whole block, its 8 bytes of type and size included. The first block is the file
// header "MLVI" (size at least 52: a version text "v2.0", the file GUID, the file number and count,
// flags, the video and audio classes, the frame counts and the frame rate); frames ("VIDF",
// "AUDF") and metadata ("RAWI", "EXPO", "NULL", ...) follow. No block marks the end: the file ends
// where the chain of blocks stops.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_mlv(format_stats_t *stats);

const format_descriptor_t format_mlv = {
    .extension = "mlv", .description = "Magic Lantern video", .register_checks = register_mlv};

namespace {

constexpr unsigned file_header_min = 52;
constexpr unsigned block_header_size = 8;

bool type_char(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool block_header_valid(const uint8_t *p) {
  return type_char(p[0]) && type_char(p[1]) && type_char(p[2]) && type_char(p[3]) &&
         read_le32(p, 4) >= block_header_size;
}

// Block walk. expected_size: the next block.
int data_check_mlv(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (!w.holds(r->expected_size))
    return DATA_CONTINUE;
  while (r->expected_size + block_header_size <= w.end()) {
    const uint8_t *p = w.at(r->expected_size);
    if (!block_header_valid(p))
      return DATA_STOP;
    r->expected_size += read_le32(p, 4);
  }
  return DATA_CONTINUE;
}

int header_check_mlv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const uint32_t size = read_le32(buffer, 4);
  // "v" and a digit start the version text; file number below the file count.
  if (size < file_header_min || size > 4096 || buffer[8] != 'v' || buffer[9] < '0' || buffer[9] > '9')
    return 0;
  const unsigned number = read_le16(buffer, 24);
  const unsigned count = read_le16(buffer, 26);
  if (count != 0 && number >= count)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "mlv";
  if (blocksize >= block_header_size) {
    new_record->expected_size = size;
    new_record->data_check = data_check_mlv;
  }
  return 1;
}

} // namespace

static void register_mlv(format_stats_t *stats) { add_header_check(0, "MLVI", 4, header_check_mlv, stats); }
