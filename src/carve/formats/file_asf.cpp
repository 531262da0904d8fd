// Advanced Systems Format: Windows Media audio (wma) and video (wmv).
//
// An ASF file starts with the header object: its GUID, a 64-bit size (little-endian, as every
// field), the number of objects it holds, and two reserved bytes (1, 2). The objects inside follow
// at 30, each a GUID and a 64-bit size that counts its own 24-byte head. Among them, the file
// properties object gives the whole file's size (at 40 of the object; not valid for a broadcast
// stream, flag bit 0 at 88) and its creation time (a Windows FILETIME at 48); the stream properties
// objects name the kind of each stream (at 24), which decides between wma and wmv.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "disk/engine_log.h"

namespace {

const uint8_t header_guid[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                 0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
const uint8_t file_properties_guid[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                          0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t stream_properties_guid[16] = {0x91, 0x07, 0xDC, 0xB7, 0xB7, 0xA9, 0xCF, 0x11,
                                            0x8E, 0xE6, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
const uint8_t audio_media_guid[16] = {0x40, 0x9E, 0x69, 0xF8, 0x4D, 0x5B, 0xCF, 0x11,
                                      0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};
const uint8_t video_media_guid[16] = {0xC0, 0xEF, 0x19, 0xBC, 0x4D, 0x5B, 0xCF, 0x11,
                                      0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B};

constexpr unsigned object_head = 24; // GUID and 64-bit size
constexpr unsigned header_object_head = 30;
constexpr unsigned file_properties_size = 104;

// Seconds since 1970 of a FILETIME (100 ns units since 1601); 0 for no time.
int64_t unix_time_of_filetime(uint64_t filetime) {
  constexpr uint64_t seconds_1601_to_1970 = 11644473600ULL;
  const uint64_t seconds = filetime / 10000000ULL;
  if (seconds <= seconds_1601_to_1970)
    return 0;
  return (int64_t)(seconds - seconds_1601_to_1970);
}

int header_check_asf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const uint64_t header_size = read_le64(buffer, 16);
  const uint32_t object_count = read_le32(buffer, 24);
  if (buffer[29] != 0x02 || object_count < 4 || header_size < header_object_head + 4 * object_head)
    return 0;
  uint64_t file_size = 0;
  int64_t mtime = 0;
  bool audio = false;
  bool video = false;
  uint64_t offset = header_object_head;
  for (uint32_t i = 0; i < object_count && offset + object_head <= header_size && offset + object_head <= buffer_size;
       i++) {
    const uint8_t *object = buffer + offset;
    const uint64_t object_size = read_le64(object, 16);
    if (object_size < object_head) {
      log_msg(LOG_INFO, "header_check_asf object_size too small %llu\n", (unsigned long long)object_size);
      return 0;
    }
    if (object_size > header_size - offset)
      return 0; // an object reaching past the header object
    if (offset + object_size <= buffer_size) {
      if (std::memcmp(object, file_properties_guid, 16) == 0 && object_size >= file_properties_size) {
        const uint32_t flags = read_le32(object, 88);
        if ((flags & 1) == 0)
          file_size = read_le64(object, 40);
        mtime = unix_time_of_filetime(read_le64(object, 48));
      } else if (std::memcmp(object, stream_properties_guid, 16) == 0 && object_size >= object_head + 16) {
        if (std::memcmp(object + 24, video_media_guid, 16) == 0)
          video = true;
        else if (std::memcmp(object + 24, audio_media_guid, 16) == 0)
          audio = true;
      }
    }
    offset += object_size;
  }
  reset_carve_record(new_record);
  new_record->extension = video ? "wmv" : audio ? "wma" : "asf";
  new_record->mtime = mtime;
  // The data object follows the header object: a file is at least the header and a data head.
  if (file_size >= header_size + object_head) {
    new_record->expected_size = file_size;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_asf(format_stats_t *stats) {
  add_header_check(0, header_guid, sizeof(header_guid), header_check_asf, stats);
}

} // namespace

const format_descriptor_t format_asf = {.extension = "asf",
                                        .description =
                                            "ASF, WMA, WMV: Advanced Streaming Format used for Audio/Video",
                                        .register_checks = register_asf};
