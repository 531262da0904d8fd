// Windows shell links (.lnk).
//
// A 76-byte header (size 0x4C, the link class identifier, link flags at 20, file attributes, the
// creation, access and write times as FILETIMEs at 28, 36 and 44, the target's size, the icon
// index, the show command at 60, the hot key, ten reserved zero bytes) is followed by the parts
// the flags announce: the target's ID list (16-bit size), the link information (32-bit size that
// counts itself), up to five counted strings (name, relative path, working directory, arguments,
// icon location; UTF-16 when the unicode flag is set), and then extra data blocks, each with a
// 32-bit size, closed by a terminal block whose size is below 4. A link is small, so the header
// check walks it whole in its buffer and gives the exact length.
#include <cstdint>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_lnk(format_stats_t *stats);
}

const format_descriptor_t format_lnk = {
    .extension = "lnk", .description = "MS Windows shortcut", .register_checks = register_lnk};

namespace {

enum link_flag : uint32_t {
  HAS_ID_LIST = 0x01,
  HAS_LINK_INFO = 0x02,
  HAS_NAME = 0x04,
  HAS_RELATIVE_PATH = 0x08,
  HAS_WORKING_DIR = 0x10,
  HAS_ARGUMENTS = 0x20,
  HAS_ICON_LOCATION = 0x40,
  IS_UNICODE = 0x80,
};

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t filetime_epoch = 11644473600LL;

int64_t unix_time_of_filetime(uint64_t ft) {
  const int64_t s = (int64_t)(ft / 10000000ULL) - filetime_epoch;
  return s > 0 ? s : 0;
}

// The link's length, or 0 when its parts do not fit in the buffer or do not hold together.
uint64_t link_length(const uint8_t *buffer, uint64_t size, uint32_t flags) {
  uint64_t i = 0x4C;
  if ((flags & HAS_ID_LIST) != 0) {
    if (i + 2 > size)
      return 0;
    i += 2 + (uint64_t)read_le16(buffer, i);
  }
  if ((flags & HAS_LINK_INFO) != 0) {
    if (i + 8 > size)
      return 0;
    const uint32_t info = read_le32(buffer, i);
    const uint32_t header = read_le32(buffer, i + 4);
    // The link information header is 0x1C bytes, or 0x24 and more with unicode paths.
    if (info < 0x1C || (header != 0x1C && header < 0x24) || header > info)
      return 0;
    i += info;
  }
  const uint64_t unit = (flags & IS_UNICODE) != 0 ? 2 : 1;
  for (uint32_t f = HAS_NAME; f <= HAS_ICON_LOCATION; f <<= 1) {
    if ((flags & f) == 0)
      continue;
    if (i + 2 > size)
      return 0;
    i += 2 + unit * read_le16(buffer, i);
  }
  for (;;) {
    if (i + 4 > size)
      return 0;
    const uint32_t block = read_le32(buffer, i);
    if (block < 4)
      return i + 4;
    // Extra data blocks carry their signature (0xA0000001-0xA00000FF) after the size.
    if (block < 8 || i + 8 > size || (read_le32(buffer, i + 4) & 0xFFFFFF00) != 0xA0000000)
      return 0;
    i += block;
  }
}

int header_check_lnk(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 0x4C)
    return 0;
  const uint32_t show = read_le32(buffer, 60);
  if (show != 1 && show != 3 && show != 7)
    return 0;
  for (unsigned i = 66; i < 76; i++)
    if (buffer[i] != 0)
      return 0;
  const uint32_t flags = read_le32(buffer, 20);
  const uint64_t length = link_length(buffer, buffer_size, flags);
  reset_carve_record(new_record);
  new_record->extension = format_lnk.extension;
  new_record->mtime = unix_time_of_filetime(read_le64(buffer, 44));
  if (length != 0) {
    new_record->expected_size = length;
    new_record->data_check = data_check_size;
  }
  return 1;
}

// Header size 0x4C, then the link class identifier 00021401-0000-0000-C000-000000000046.
const uint8_t lnk_signature[20] = {0x4C, 0x00, 0x00, 0x00, 0x01, 0x14, 0x02, 0x00, 0x00, 0x00,
                                   0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

void register_lnk(format_stats_t *stats) {
  add_header_check(0, lnk_signature, sizeof(lnk_signature), header_check_lnk, stats);
}

} // namespace
