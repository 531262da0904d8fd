// ARJ archives.
//
// An ARJ archive is a chain of headers, each "60 EA", a 16-bit basic header size, the basic header
// and its CRC-32, then extended headers (a 16-bit size, the header and its CRC-32; a size of 0
// ends them), then, for a file header, the file's compressed data. The first header is the main
// header (file type 2) and has no data. A header whose basic size is 0 ends the archive, so the
// walk finds the archive's exact length.
#include "carve/formats/exif_date.h"

#include <zlib.h>

#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_arj(format_stats_t *stats);
}

const format_descriptor_t format_arj = {.extension = "arj",
                                        .description = "ARJ archive",
                                        .max_size = 2147483647ULL,
                                        .register_checks = register_arj};

namespace {

const uint8_t arj_magic[2] = {0x60, 0xEA};

constexpr unsigned MAX_BASIC_HEADER = 2600;
constexpr unsigned MIN_FIRST_HEADER = 30; // the fixed fields of the main header
constexpr uint8_t MAIN_HEADER_TYPE = 2;
constexpr unsigned MAX_HOST_OS = 11;
constexpr uint8_t UNIX_HOST = 2;
// Fields of the basic header, from its first byte (offset 4 of the header).
constexpr unsigned FILE_TYPE_AT = 6;
constexpr unsigned DATE_AT = 8;
constexpr unsigned COMPRESSED_SIZE_AT = 12;
// What the walk must read at a header: the id, the size and the basic header up to the sizes.
constexpr unsigned WALK_LOOK = 4 + COMPRESSED_SIZE_AT + 4;

// Steps of the walk (handler_state_t::phase); cursor is the next thing to read.
enum arj_phase : uint32_t {
  ARJ_HEADER = 0,   // cursor: "60 EA" and the basic header size
  ARJ_EXTENDED = 1, // cursor: an extended header size; value[0]: the data that follows the headers
};

// The walk met bytes that are no ARJ header: the archive is damaged, keep whole blocks.
int give_up(carve_record_t *record) {
  record->data_check = nullptr;
  record->expected_size = 0;
  return DATA_CONTINUE;
}

int data_check_arj(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &st = record->state;
  while (true) {
    if (st.cursor + half < record->size)
      return give_up(record);
    const uint8_t *p = buffer + (half + st.cursor - record->size);
    if (st.phase == ARJ_HEADER) {
      if (st.cursor + 4 > end)
        return DATA_CONTINUE;
      if (p[0] != arj_magic[0] || p[1] != arj_magic[1])
        return give_up(record);
      const unsigned basic = read_le16(p, 2);
      if (basic == 0) {
        record->expected_size = st.cursor + 4;
        return DATA_STOP;
      }
      if (basic > MAX_BASIC_HEADER || basic < COMPRESSED_SIZE_AT + 4)
        return give_up(record);
      if (st.cursor + WALK_LOOK > end)
        return DATA_CONTINUE;
      st.value[0] = p[4 + FILE_TYPE_AT] == MAIN_HEADER_TYPE ? 0 : read_le32(p, 4 + COMPRESSED_SIZE_AT);
      st.cursor += 4 + basic + 4;
      st.phase = ARJ_EXTENDED;
    } else {
      if (st.cursor + 2 > end)
        return DATA_CONTINUE;
      const unsigned extended = read_le16(p, 0);
      if (extended != 0) {
        st.cursor += 2 + extended + 4;
      } else {
        st.cursor += 2 + st.value[0];
        st.phase = ARJ_HEADER;
      }
    }
  }
}

int header_check_arj(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 4 + MAX_BASIC_HEADER + 4)
    return 0;
  const unsigned basic = read_le16(buffer, 2);
  const uint8_t *h = buffer + 4;
  if (basic < MIN_FIRST_HEADER || basic > MAX_BASIC_HEADER || h[0] < MIN_FIRST_HEADER || h[0] > basic)
    return 0;
  if (h[FILE_TYPE_AT] != MAIN_HEADER_TYPE || h[3] > MAX_HOST_OS)
    return 0;
  if (crc32(0, h, basic) != read_le32(h, basic))
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  // Archivers running on Unix (host 2) store Unix times, the others MS-DOS times.
  const uint32_t stamp = read_le32(h, DATE_AT);
  const int64_t mtime = h[3] == UNIX_HOST ? (int64_t)stamp : dos_time_of(stamp);
  reset_carve_record(new_record);
  new_record->extension = format_arj.extension;
  new_record->mtime = mtime;
  if (blocksize >= WALK_LOOK) {
    new_record->state.cursor = 0;
    new_record->state.phase = ARJ_HEADER;
    new_record->data_check = data_check_arj;
  }
  return 1;
}

void register_arj(format_stats_t *stats) { add_header_check(0, arj_magic, sizeof(arj_magic), header_check_arj, stats); }

} // namespace
