// tar archives in the ustar layout (POSIX "ustar" 00 and the GNU "ustar  " 00 forms).
//
// An archive is a sequence of 512-byte member headers, each followed by its data rounded up to
// 512 bytes, and ends with two zero blocks; writers then pad it with zero blocks to a whole record
// (20 blocks, 10240 bytes, by default). Every header carries a checksum: the sum of its bytes with
// the checksum field itself counted as spaces, written in octal.
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr uint64_t tar_block = 512;
constexpr uint64_t tar_record = 10240;

// An octal number field: optional leading spaces, octal digits, then NULs or spaces to the end.
// Fields of size and time may instead hold a big-endian binary number marked by the high bit of
// their first byte. False when the field is malformed.
bool tar_number(const uint8_t *field, unsigned length, uint64_t *value) {
  if ((field[0] & 0x80) != 0) {
    if (field[0] != 0x80)
      return false; // negative or beyond 2^64
    uint64_t v = 0;
    for (unsigned i = 1; i < length; i++) {
      if (v >> 56 != 0)
        return false;
      v = (v << 8) | field[i];
    }
    *value = v;
    return true;
  }
  unsigned i = 0;
  while (i < length && field[i] == ' ')
    i++;
  uint64_t v = 0;
  unsigned digits = 0;
  for (; i < length && field[i] >= '0' && field[i] <= '7'; i++, digits++)
    v = v * 8 + (uint64_t)(field[i] - '0');
  for (; i < length; i++)
    if (field[i] != 0 && field[i] != ' ')
      return false;
  if (digits == 0)
    return false;
  *value = v;
  return true;
}

// Whether the 512 bytes at p are a member header whose checksum matches.
bool tar_checksum_ok(const uint8_t *p) {
  uint64_t stored;
  if (!tar_number(p + 148, 8, &stored))
    return false;
  uint32_t sum = 8 * ' ';
  for (unsigned i = 0; i < 148; i++)
    sum += p[i];
  for (unsigned i = 156; i < 512; i++)
    sum += p[i];
  return stored == sum;
}

bool all_zero(const uint8_t *p, unsigned n) {
  for (unsigned i = 0; i < n; i++)
    if (p[i] != 0)
      return false;
  return true;
}

// Bytes of data that follow a valid header p (rounded up to whole blocks), or false when the size
// field is malformed. Links, devices, directories and FIFOs carry no data whatever their size says.
bool tar_data_length(const uint8_t *p, uint64_t *length) {
  uint64_t size;
  if (!tar_number(p + 124, 12, &size) || size > ((uint64_t)1 << 48))
    return false;
  const uint8_t type = p[156];
  if (type >= '1' && type <= '6')
    size = 0;
  *length = (size + tar_block - 1) / tar_block * tar_block;
  return true;
}

enum tar_phase : uint32_t {
  TAR_MEMBERS = 0, // state.cursor is the next header; state.value[0] counts zero blocks in a row
  TAR_PADDING = 1, // state.mark is the end after the two zero blocks; cursor walks the padding
  TAR_PLAIN = 2,   // the walk failed: the candidate runs on like one without a walk
};

int data_check_tar(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  const uint64_t half = buffer_size / 2;
  const uint64_t window_end = record->size + half;
  while (s.phase != TAR_PLAIN && s.cursor + tar_block <= window_end) {
    if (s.cursor + half < record->size) {
      s.phase = TAR_PLAIN;
      break;
    }
    const uint8_t *p = buffer + (half + s.cursor - record->size);
    if (s.phase == TAR_PADDING) {
      if (!all_zero(p, tar_block)) {
        record->expected_size = s.mark;
        return DATA_STOP;
      }
      s.cursor += tar_block;
      if (s.cursor % tar_record == 0) {
        record->expected_size = s.cursor;
        return DATA_STOP;
      }
      continue;
    }
    if (all_zero(p, tar_block)) {
      s.cursor += tar_block;
      if (++s.value[0] == 2) {
        s.mark = s.cursor;
        if (s.cursor % tar_record == 0) {
          record->expected_size = s.cursor;
          return DATA_STOP;
        }
        s.phase = TAR_PADDING;
      }
      continue;
    }
    uint64_t length;
    if (s.value[0] != 0 || !tar_checksum_ok(p) || !tar_data_length(p, &length)) {
      s.phase = TAR_PLAIN;
      break;
    }
    s.cursor += tar_block + length;
  }
  if (s.phase == TAR_PLAIN)
    record->expected_size = 0;
  return DATA_CONTINUE;
}

int header_check_tar(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)buffer_size;
  if (current->stats != nullptr && current->stats->format == &format_tar)
    return 0;
  uint64_t length;
  if (!tar_checksum_ok(buffer) || !tar_data_length(buffer, &length))
    return 0;
  uint64_t mtime = 0;
  if (!tar_number(buffer + 136, 12, &mtime))
    mtime = 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "tar";
  new_record->mtime = mtime < ((uint64_t)1 << 40) ? (int64_t)mtime : 0;
  // The walk reads whole member headers, which fit in one block of the pass.
  if (blocksize >= tar_block) {
    new_record->state.cursor = tar_block + length;
    new_record->data_check = data_check_tar;
  }
  return 1;
}

void register_tar(format_stats_t *stats) {
  static const uint8_t posix_magic[6] = {'u', 's', 't', 'a', 'r', 0x00};
  static const uint8_t gnu_magic[8] = {'u', 's', 't', 'a', 'r', ' ', ' ', 0x00};
  add_header_check(257, posix_magic, sizeof(posix_magic), header_check_tar, stats);
  add_header_check(257, gnu_magic, sizeof(gnu_magic), header_check_tar, stats);
}

} // namespace

const format_descriptor_t format_tar = {.extension = "tar",
                                        .description = "tar archive",
                                        .header_gap = 512,
                                        .register_checks = register_tar};
