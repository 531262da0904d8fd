// dBase III tables (.dbf).
//
// A 32-byte table header: version 03, the date of the last update (year since 1900, month, day:
// the candidate's time), the
// record count, the header length and the record length (little-endian), then reserved bytes that
// are zero and flags that are 0 or 1. Field descriptors of 32 bytes follow, one per column (name of
// up to 10 characters padded with zeros, type letter, length, decimal count), closed by 0D. The
// records follow the header, each a deletion flag (" " or "*") and the fields, and the table may end
// with an end-of-file byte 1A. A lone 03 byte opens countless blocks, so every rule is checked.
#include <cstdint>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

constexpr unsigned kMaxFields = 1024;

bool name_char(uint8_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// The record bytes one field descriptor takes, or 0 when the descriptor is not valid.
unsigned field_width(const uint8_t *field) {
  if (!name_char(field[0]) || (field[0] >= '0' && field[0] <= '9'))
    return 0;
  unsigned i = 1;
  while (i < 11 && field[i] != 0) {
    if (!name_char(field[i]))
      return 0;
    i++;
  }
  if (i == 11)
    return 0; // the name keeps a terminating zero in its 11 bytes
  for (; i < 11; i++)
    if (field[i] != 0)
      return 0;
  const unsigned length = field[16];
  const unsigned decimals = field[17];
  switch (field[11]) {
  case 'C':
    // Long character fields keep the high byte of their length in the decimal count.
    return length + 256 * decimals;
  case 'N':
  case 'F':
    return length >= 1 && length <= 32 && decimals <= length ? length : 0;
  case 'L':
    return length == 1 ? 1 : 0;
  case 'D':
    return length == 8 ? 8 : 0;
  case 'M':
    return length == 10 || length == 4 ? length : 0;
  default:
    return 0;
  }
}

// Adds the end-of-file byte when the one right after the records is 1A. cursor is the end of the
// records.
int data_check_dbf(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t cursor = record->state.cursor;
  if (cursor >= record->size + half)
    return DATA_CONTINUE;
  record->expected_size = cursor + (buffer[half + cursor - record->size] == 0x1A ? 1 : 0);
  return DATA_STOP;
}

int header_check_dbf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  // Date of the last update.
  if (buffer[2] < 1 || buffer[2] > 12 || buffer[3] < 1 || buffer[3] > 31)
    return 0;
  // Reserved bytes and the 0/1 flags.
  if (buffer[12] != 0 || buffer[13] != 0 || buffer[14] > 1 || buffer[15] > 1 || buffer[28] > 1 ||
      buffer[30] != 0 || buffer[31] != 0)
    return 0;
  for (unsigned i = 16; i < 28; i++)
    if (buffer[i] != 0)
      return 0;
  const uint32_t records = read_le32(buffer, 4);
  const unsigned header_length = read_le16(buffer, 8);
  const unsigned record_length = read_le16(buffer, 10);
  if (header_length < 65 || record_length < 2 || header_length >= buffer_size)
    return 0;
  // The descriptors up to the 0D that closes them; the header ends there (some writers add a zero).
  unsigned fields = (header_length - 33) / 32;
  if (fields == 0 || fields > kMaxFields)
    return 0;
  const unsigned terminator = 32 + 32 * fields;
  if (buffer[terminator] != 0x0D)
    return 0;
  if (header_length != terminator + 1 && !(header_length == terminator + 2 && buffer[terminator + 1] == 0))
    return 0;
  unsigned width = 1; // the deletion flag
  for (unsigned f = 0; f < fields; f++) {
    const unsigned w = field_width(buffer + 32 + 32 * f);
    if (w == 0)
      return 0;
    width += w;
  }
  if (width != record_length)
    return 0;
  if (records > 0 && header_length < buffer_size && buffer[header_length] != ' ' && buffer[header_length] != '*')
    return 0;
  const uint64_t end = header_length + (uint64_t)records * record_length;
  reset_carve_record(new_record);
  new_record->extension = "dbf";
  new_record->mtime = local_time_of(1900 + buffer[1], buffer[2], buffer[3], 0, 0, 0);
  new_record->expected_size = end;
  if (end < buffer_size) {
    if (buffer[end] == 0x1A)
      new_record->expected_size = end + 1;
    new_record->data_check = data_check_size;
  } else {
    // The data check reads one byte: any block size will do.
    new_record->state.cursor = end;
    new_record->data_check = data_check_dbf;
  }
  return 1;
}

void register_dbf(format_stats_t *stats) {
  static const uint8_t signature[] = {0x03};
  add_header_check(0, signature, sizeof(signature), header_check_dbf, stats);
}

} // namespace

const format_descriptor_t format_dbf = {
    .extension = "dbf",
    .description = "DBase 3, prone to false positive",
    .enabled_by_default = 0,
    .register_checks = register_dbf};
