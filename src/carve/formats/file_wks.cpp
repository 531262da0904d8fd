// Lotus 1-2-3 and Works worksheets (.wks, .wk1, Works .wks): a sequence of records, each a 16-bit
// opcode, a 16-bit length and that many bytes, opened by the BOF record (opcode 0) and closed by
// the EOF record (opcode 1, length 0). The data check walks the records to the EOF record.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t wks_signature1[10] = {0x00, 0x00, 0x02, 0x00, 0x04, 0x04, 0x06, 0x00, 0x08, 0x00};
const uint8_t wks_signature2[8] = {0x00, 0x00, 0x1A, 0x00, 0x02, 0x10, 0x04, 0x00};

constexpr uint16_t WKS_EOF = 1;

int data_check_wks(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  const uint64_t end = record->size + half;
  uint64_t pos = record->state.cursor;
  // A record header needs four bytes; it is read once they are all present.
  while (pos + 4 <= end) {
    const uint8_t *p = in_window(buffer, buffer_size, record, pos, 4);
    if (p == nullptr)
      return DATA_ERROR;
    const uint16_t opcode = read_le16(p, 0);
    const uint16_t length = read_le16(p, 2);
    if (opcode == WKS_EOF) {
      if (length != 0)
        return DATA_ERROR;
      record->expected_size = pos + 4;
      return DATA_STOP;
    }
    pos += 4 + (uint64_t)length;
  }
  record->state.cursor = pos;
  return DATA_CONTINUE;
}

int header_check_wks(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  // The second record follows the BOF record: for the Lotus form, the RANGE record (opcode 6) with
  // its 8 bytes of start and end cells, whose ends are not before their starts.
  if (buffer[2] == 0x02) {
    const uint16_t c0 = read_le16(buffer, 10), r0 = read_le16(buffer, 12);
    const uint16_t c1 = read_le16(buffer, 14), r1 = read_le16(buffer, 16);
    const bool empty = c0 == 0xFFFF && r0 == 0 && c1 == 0xFFFF && r1 == 0;
    if (!empty && (c1 < c0 || r1 < r0 || c1 > 0x3FFF || r1 > 0x7FFF))
      return 0;
  }
  reset_carve_record(new_record);
  new_record->extension = format_wks.extension;
  if (new_record->blocksize >= 4)
    new_record->data_check = data_check_wks;
  return 1;
}

void register_wks(format_stats_t *stats) {
  add_header_check(0, wks_signature1, sizeof(wks_signature1), header_check_wks, stats);
  add_header_check(0, wks_signature2, sizeof(wks_signature2), header_check_wks, stats);
}

} // namespace

const format_descriptor_t format_wks = {
    .extension = "wks",
    .description = "Lotus 1-2-3 / Works spreadsheet",
    .register_checks = register_wks};
