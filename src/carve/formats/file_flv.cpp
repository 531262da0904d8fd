// Flash video (FLV).
//
// An FLV file is a 9-byte header ("FLV", version 1, a flags byte with 0x04 for audio and 0x01 for
// video, the big-endian header size), then tags, each preceded by a 32-bit big-endian field with
// the size of the tag before it (0 before the first). A tag is its type (8 audio, 9 video, 18 script
// data; bit 0x20 marks a filtered tag), a 24-bit data size, a 32-bit time stamp and a 24-bit stream
// ID that is always 0, then the data: 11 + data size bytes. The file ends with the size field of
// its last tag.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

static void register_flv(format_stats_t *stats);

const format_descriptor_t format_flv = {
    .extension = "flv", .description = "Macromedia", .max_size = 209715200ULL, .register_checks = register_flv};

namespace {

const uint8_t flv_magic[4] = {'F', 'L', 'V', 0x01};

constexpr unsigned tag_header_size = 11;
// A size field and the tag header after it: what the walk reads at a block boundary.
constexpr unsigned walk_step = 4 + tag_header_size;

bool tag_header_valid(const uint8_t *t) {
  const uint8_t type = t[0] & ~0x20u;
  if ((t[0] & 0xC0) != 0 || (type != 8 && type != 9 && type != 18))
    return false;
  return t[8] == 0 && t[9] == 0 && t[10] == 0;
}

// Tag walk. state.cursor: the next size field; state.value[0]: the size of the tag before it.
int data_check_flv(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (!w.holds(r->state.cursor))
    return DATA_CONTINUE;
  while (r->state.cursor + walk_step <= w.end()) {
    const uint8_t *p = w.at(r->state.cursor);
    if (read_be32(p, 0) != r->state.value[0]) {
      // A last tag without its closing size field.
      r->expected_size = r->state.cursor;
      return DATA_STOP;
    }
    if (!tag_header_valid(p + 4)) {
      r->expected_size = r->state.cursor + 4;
      return DATA_STOP;
    }
    const uint64_t tag = tag_header_size + ((uint64_t)p[5] << 16 | (uint64_t)p[6] << 8 | p[7]);
    r->state.value[0] = tag;
    r->state.cursor += 4 + tag;
  }
  return DATA_CONTINUE;
}

int header_check_flv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 32)
    return 0;
  if ((buffer[4] & ~0x05u) != 0)
    return 0;
  const uint32_t header_size = read_be32(buffer, 5);
  if (header_size < 9 || header_size > 1024 || header_size + 4 > buffer_size)
    return 0;
  // The size field before the first tag is 0.
  if (read_be32(buffer, header_size) != 0)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "flv";
  if (blocksize > 14) {
    new_record->state.cursor = header_size;
    new_record->data_check = data_check_flv;
  }
  return 1;
}

} // namespace

static void register_flv(format_stats_t *stats) {
  add_header_check(0, flv_magic, sizeof(flv_magic), header_check_flv, stats);
}
