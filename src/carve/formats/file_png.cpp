// PNG pictures and their two relatives, MNG animations and JNG (JPEG-compressed) pictures.
//
// After the 8-byte signature the file is a sequence of chunks: a 4-byte big-endian data length,
// a 4-letter type, the data and a 4-byte CRC, so length + 12 bytes per chunk. The file ends just
// after its "IEND" chunk ("MEND" in an MNG). The chunk walk gives the exact end.
#include <cstdint>
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_png(format_stats_t *stats);
}

const format_descriptor_t format_png = {.extension = "png",
                                        .description = "Portable/JPEG/Multiple-Image Network Graphics",
                                        .register_checks = register_png};

namespace {

bool letter(uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool chunk_type(const uint8_t *p) { return letter(p[0]) && letter(p[1]) && letter(p[2]) && letter(p[3]); }

// Bit of state.flags: the file is an MNG (it ends with "MEND" instead of "IEND").
constexpr uint32_t FLAG_MNG = 1;
// Chunk lengths are limited to 2^31 - 1.
constexpr uint32_t max_chunk_length = 0x7FFFFFFF;

// Walks the chunks from state.cursor; each chunk header (8 bytes) is read whole from the window,
// which holds the previous block too, so a block size of 8 is enough.
int data_check_png(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half; // file offset just past the newest block
  handler_state_t &s = record->state;
  if (s.cursor + half < record->size)
    return DATA_ERROR; // behind the window: cannot happen with the cursor moving forward
  const char *last = (s.flags & FLAG_MNG) != 0 ? "MEND" : "IEND";
  while (s.cursor + 8 <= end) {
    const uint8_t *chunk = buffer + (half + s.cursor - record->size);
    const uint32_t length = read_be32(chunk, 0);
    if (!chunk_type(chunk + 4) || length > max_chunk_length)
      return DATA_ERROR;
    s.cursor += (uint64_t)length + 12;
    if (std::memcmp(chunk + 4, last, 4) == 0) {
      record->expected_size = s.cursor;
      if (s.cursor <= end)
        return DATA_STOP;
      // The CRC lies in a later block: collect up to it.
      record->data_check = data_check_size;
      return DATA_CONTINUE;
    }
  }
  return DATA_CONTINUE;
}

// An OLE2 document with these extensions embeds PNG previews at block starts.
bool inside_drawing(const carve_record_t *current) {
  if (current == nullptr || current->stats == nullptr || current->stats->format != &format_doc ||
      current->extension == nullptr)
    return false;
  return std::strcmp(current->extension, "sld") == 0 || std::strcmp(current->extension, "sldprt") == 0;
}

int accept(const uint8_t *buffer, unsigned buffer_size, const char *extension, bool mng,
           carve_record_t *new_record) {
  if (buffer_size < 16 || !chunk_type(buffer + 12))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = extension;
  if (blocksize >= 8) {
    new_record->state.cursor = 8;
    new_record->state.flags = mng ? FLAG_MNG : 0;
    new_record->data_check = data_check_png;
  }
  return 1;
}

int header_check_png(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (inside_drawing(current))
    return 0;
  return accept(buffer, buffer_size, "png", false, new_record);
}

int header_check_mng(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  return accept(buffer, buffer_size, "mng", true, new_record);
}

int header_check_jng(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  return accept(buffer, buffer_size, "jng", false, new_record);
}

const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t mng_signature[8] = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t jng_signature[8] = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

void register_png(format_stats_t *stats) {
  add_header_check(0, png_signature, sizeof(png_signature), header_check_png, stats);
  add_header_check(0, mng_signature, sizeof(mng_signature), header_check_mng, stats);
  add_header_check(0, jng_signature, sizeof(jng_signature), header_check_jng, stats);
}

} // namespace
