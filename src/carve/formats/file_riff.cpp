// RIFF and RIFX containers: WAVE audio, AVI video and their relatives.
//
// A RIFF file is one chunk: "RIFF", a 32-bit chunk size (little-endian; big-endian in RIFX), and a
// four-character form type, so the file's length is the chunk size + 8. An AVI larger than 1 GiB
// goes on with further chunks "RIFF" <size> "AVIX" right after the first one; some writers put
// the movie's frame chunks ("00db" ...) after a RIFF chunk that closes with an empty "movi" list.
#include "carve/formats/file_riff.h"

#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

const format_descriptor_t format_riff = {.extension = "riff",
                                         .description = "RIFF audio/video: wav, cdr, avi",
                                         .register_checks = register_riff};

namespace {

bool upper(uint8_t c) { return c >= 'A' && c <= 'Z'; }
bool digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool form_is(const uint8_t *buffer, const char *form) { return std::memcmp(buffer + 8, form, 4) == 0; }

// The extension of a RIFF file whose length is its chunk size, by its form type.
const char *extension_of_form(const uint8_t *buffer) {
  if (form_is(buffer, "CDDA"))
    return "cda";
  if (std::memcmp(buffer + 8, "CDR", 3) == 0 || form_is(buffer, "cdr6"))
    return "cdr";
  if (form_is(buffer, "RMP3") || form_is(buffer, "WAVE"))
    return "wav";
  if (form_is(buffer, "RMID"))
    return "mid";
  if (std::memcmp(buffer + 8, "IDF LIST", 8) == 0)
    return "idf";
  if (form_is(buffer, "QLCM"))
    return "qcp";
  if (form_is(buffer, "MDLX"))
    return "mdl";
  if (form_is(buffer, "AGNX"))
    return "agn";
  return "avi";
}

// True when the RIFF chunk of size S ends with an empty movie list ("LIST", 4, "movi") and a frame
// chunk ("##db") follows it.
bool frames_follow(const uint8_t *buffer, unsigned buffer_size, uint64_t s) {
  if (s < 4 || s + 12 > buffer_size)
    return false;
  return std::memcmp(buffer + s - 4, "LIST", 4) == 0 && read_le32(buffer, s) == 4 &&
         std::memcmp(buffer + s + 4, "movi", 4) == 0 && buffer[s + 10] == 'd' && buffer[s + 11] == 'b';
}

void accept_avi(const uint8_t *buffer, unsigned buffer_size, uint64_t s, carve_record_t *new_record) {
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "avi";
  // The walks need their chunk header (8 or 12 bytes) to fit in one block.
  if (frames_follow(buffer, buffer_size, s)) {
    if (blocksize >= 8) {
      new_record->expected_size = s + 8;
      new_record->data_check = data_check_avi_frames;
    }
  } else if (blocksize >= 12) {
    new_record->expected_size = s + 8;
    new_record->data_check = data_check_avix;
  }
}

} // namespace

void register_riff(format_stats_t *stats) {
  add_header_check(0, "RIFF", 4, header_check_riff, stats);
  add_header_check(0, "RIFX", 4, header_check_rifx, stats);
}

int header_check_riff(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 20)
    return 0;
  if (!upper(buffer[8]) || !upper(buffer[9]) || !upper(buffer[10]) ||
      !(upper(buffer[11]) || buffer[11] == ' ' || digit(buffer[11])))
    return 0;
  if (form_is(buffer, "NUND")) {
    // These project files store the chunk size big-endian.
    reset_carve_record(new_record);
    new_record->extension = "cpr";
    new_record->expected_size = (uint64_t)read_be32(buffer, 4) + 12;
    new_record->data_check = data_check_size;
    return 1;
  }
  const uint64_t s = read_le32(buffer, 4);
  if (form_is(buffer, "ACON")) {
    if (s < 12)
      return 0;
    reset_carve_record(new_record);
    new_record->extension = "ani";
    new_record->expected_size = s + 8;
    new_record->data_check = data_check_size;
    return 1;
  }
  if (form_is(buffer, "AVI ")) {
    accept_avi(buffer, buffer_size, s, new_record);
    return 1;
  }
  if (s + 8 < 12)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = extension_of_form(buffer);
  new_record->expected_size = s + 8;
  new_record->data_check = data_check_size;
  return 1;
}

int header_check_rifx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 12 || !form_is(buffer, "Egg!"))
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "aep";
  new_record->expected_size = (uint64_t)read_be32(buffer, 4) + 8;
  return 1;
}

int data_check_avi_frames(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half; // file offset just past the newest block
  if (record->expected_size + half < record->size)
    return DATA_CONTINUE;
  while (record->expected_size + 8 <= end) {
    const uint8_t *chunk = buffer + (half + record->expected_size - record->size);
    if (chunk[2] != 'd' || chunk[3] != 'b')
      return DATA_STOP;
    record->expected_size += (uint64_t)read_le32(chunk, 4) + 8;
  }
  return DATA_CONTINUE;
}

int data_check_avix(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  if (record->expected_size + half < record->size)
    return DATA_CONTINUE;
  while (record->expected_size + 12 <= end) {
    const uint8_t *chunk = buffer + (half + record->expected_size - record->size);
    if (std::memcmp(chunk, "RIFF", 4) != 0 || std::memcmp(chunk + 8, "AVIX", 4) != 0)
      return DATA_STOP;
    record->expected_size += (uint64_t)read_le32(chunk, 4) + 8;
  }
  return DATA_CONTINUE;
}
