// Dahua surveillance video (".dav").
//
// The file is a sequence of frames. A frame starts with a 24-byte header: "DHAV", the frame type
// (FD key frame, FC and FB predicted frames, F0 audio, F1 auxiliary data), a subtype, the channel,
// a sub-frame index, the frame number (little-endian 32-bit at 8), the frame length (at 12, counting
// header and trailer) and the time (at 16: seconds, minutes, hours, day, month and year since 2000
// in 6, 6, 5, 5, 4 and 6 bits); it ends with the trailer "dhav" and the frame length again. The
// data check steps from frame to frame and ends the file where no frame header follows.
#include <cstring>

#include "carve/formats/exif_date.h"
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint32_t frame_head = 24;
constexpr uint32_t frame_trailer = 8;
constexpr uint32_t max_frame = 16 << 20;

bool frame_type(uint8_t t) { return t == 0xFD || t == 0xFC || t == 0xFB || t == 0xF0 || t == 0xF1; }

int64_t frame_time(uint32_t t) {
  const int sec = (int)(t & 0x3F);
  const int min = (int)((t >> 6) & 0x3F);
  const int hour = (int)((t >> 12) & 0x1F);
  const int day = (int)((t >> 17) & 0x1F);
  const int mon = (int)((t >> 22) & 0x0F);
  const int year = (int)((t >> 26) & 0x3F) + 2000;
  if (sec > 59 || min > 59 || hour > 23 || day < 1 || mon < 1 || mon > 12)
    return -1;
  return local_time_of(year, mon, day, hour, min, sec);
}

// state.cursor: the offset of the next frame header.
int data_check_dad(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  for (;;) {
    const uint8_t *p = in_window(buffer, buffer_size, record, record->state.cursor, 16);
    if (p == nullptr)
      return DATA_CONTINUE;
    const uint32_t length = read_le32(p, 12);
    if (std::memcmp(p, "DHAV", 4) != 0 || !frame_type(p[4]) || length < frame_head + frame_trailer ||
        length > max_frame) {
      record->expected_size = record->state.cursor;
      return DATA_STOP;
    }
    record->state.cursor += length;
  }
}

int header_check_dad(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  // The frames of the file being carved do not start files of their own.
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_dad)
    return 0;
  const uint32_t length = read_le32(buffer, 12);
  if (!frame_type(buffer[4]) || length < frame_head + frame_trailer || length > max_frame)
    return 0;
  const int64_t mtime = frame_time(read_le32(buffer, 16));
  if (mtime < 0)
    return 0;
  if (length <= buffer_size &&
      (std::memcmp(buffer + length - frame_trailer, "dhav", 4) != 0 || read_le32(buffer, length - 4) != length))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "dav";
  new_record->mtime = mtime;
  if (blocksize >= 16) {
    new_record->state.cursor = 0;
    new_record->data_check = data_check_dad;
  }
  return 1;
}

void register_dad(format_stats_t *stats) { add_header_check(0, "DHAV", 4, header_check_dad, stats); }

} // namespace

const format_descriptor_t format_dad = {
    .extension = "dad", .description = "Dahua surveillance video", .register_checks = register_dad};
