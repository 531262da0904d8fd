// Mobipocket e-books (.mobi, .azw, .prc with the "BOOKMOBI" type).
//
// The book is a Palm database: a 78-byte header (a zero-terminated name in 32 bytes, attributes,
// version, creation and modification dates, ..., the type "BOOK" and creator "MOBI" at 60, the
// record count at 76), then one 8-byte entry per record (its offset, 32-bit big-endian, and four
// bytes of attributes and id), then the records in that order. Nothing records the last record's
// length; Mobipocket writers end the book with a 4-byte end-of-file record E9 8E 0D 0A, and when
// the last record is that one the book's length is settled.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_mobi(format_stats_t *stats);

} // namespace

const format_descriptor_t format_mobi = {
    .extension = "mobi", .description = "Mobipocket ebook", .register_checks = register_mobi};

namespace {

constexpr unsigned pdb_header_size = 78;
constexpr unsigned pdb_entry_size = 8;
const uint8_t eof_record[4] = {0xE9, 0x8E, 0x0D, 0x0A};

// Palm dates count seconds from 1904 (when the top bit is set, as the Palm OS wrote them) or from
// 1970 (as most converters write them).
int64_t palm_date(uint32_t t) {
  constexpr int64_t from_1904 = 2082844800; // seconds from 1904-01-01 to 1970-01-01
  return (t & 0x80000000U) != 0 ? (int64_t)t - from_1904 : (int64_t)t;
}

// state.cursor: offset of the last record, which ends the book when it is the end-of-file record.
int data_check_mobi(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  const uint64_t last = record->state.cursor;
  if (last + sizeof eof_record > end)
    return DATA_CONTINUE;
  if (std::memcmp(buffer + (half + last - record->size), eof_record, sizeof eof_record) == 0) {
    record->expected_size = last + sizeof eof_record;
    return DATA_STOP;
  }
  // Another last record: its length is not known, the candidate runs on.
  record->data_check = nullptr;
  return DATA_CONTINUE;
}

int header_check_mobi(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  // The name: printable up to its terminating zero within the 32 bytes.
  unsigned n = 0;
  while (n < 32 && buffer[n] != 0) {
    if (buffer[n] < 0x20 || buffer[n] == 0x7F)
      return 0;
    n++;
  }
  if (n == 0 || n == 32)
    return 0;
  const unsigned records = read_be16(buffer, 76);
  if (records == 0 || pdb_header_size + (uint64_t)records * pdb_entry_size > buffer_size)
    return 0;
  // Record offsets: past the list, increasing.
  uint64_t previous = pdb_header_size + (uint64_t)records * pdb_entry_size;
  for (unsigned i = 0; i < records; i++) {
    const uint32_t offset = read_be32(buffer, pdb_header_size + i * pdb_entry_size);
    if (offset < previous)
      return 0;
    previous = offset;
  }
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "mobi";
  new_record->mtime = palm_date(read_be32(buffer, 36));
  new_record->min_size = previous;
  if (blocksize >= sizeof eof_record) {
    new_record->state.cursor = previous;
    new_record->data_check = data_check_mobi;
  }
  return 1;
}

void register_mobi(format_stats_t *stats) { add_header_check(60, "BOOKMOBI", 8, header_check_mobi, stats); }

} // namespace
