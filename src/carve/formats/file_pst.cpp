// Outlook personal folders (.pst) and offline folders (.ost), Outlook Express mail folders (.dbx)
// and Windows address books (.wab).
//
// A personal folders file starts with "!BDN", a partial CRC, the client magic "SM" (.pst) or "SO"
// (.ost), the format version (14 or 15 for the 32-bit ANSI layout, 23 and up for the 64-bit
// Unicode layout), the client version 19 and two platform bytes of 1. The root structure of the
// header holds the file's length: a 32-bit value at 168 in the ANSI layout, a 64-bit value at 184 in
// the Unicode layout.
//
// A mail folder file starts with CF AD 12 FE and the rest of its class identifier (C5 for message
// folders, C6 for the folder list) FD 74 6F 66 E3 D1 11 9A 4E 00 C0 4F A3 09 D4. An address book
// starts with its 16-byte class identifier. Neither header gives a length that is known here.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t pst_signature[4] = {'!', 'B', 'D', 'N'};
const uint8_t dbx_signature[4] = {0xCF, 0xAD, 0x12, 0xFE};
const uint8_t wab_signature[16] = {0x9C, 0xCB, 0xCB, 0x8D, 0x13, 0x75, 0xD2, 0x11,
                                   0x91, 0x58, 0x00, 0xC0, 0x4F, 0x79, 0x56, 0xA4};
const uint8_t dbx_class_rest[15] = {0xFD, 0x74, 0x6F, 0x66, 0xE3, 0xD1, 0x11, 0x9A,
                                    0x4E, 0x00, 0xC0, 0x4F, 0xA3, 0x09, 0xD4};

constexpr uint16_t client_version = 19;
constexpr uint64_t header_size = 512;

int header_check_pst(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 512)
    return 0;
  const bool ost = buffer[8] == 'S' && buffer[9] == 'O';
  if (!(buffer[8] == 'S' && buffer[9] == 'M') && !ost)
    return 0;
  if (read_le16(buffer, 12) != client_version || buffer[14] != 1 || buffer[15] != 1)
    return 0;
  const uint16_t version = read_le16(buffer, 10);
  uint64_t length = 0;
  if (version == 14 || version == 15)
    length = read_le32(buffer, 168);
  else if (version >= 23 && version <= 37)
    length = read_le64(buffer, 184);
  else
    return 0;
  if (length < header_size)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = ost ? "ost" : "pst";
  new_record->expected_size = length;
  new_record->data_check = data_check_size;
  return 1;
}

int header_check_dbx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 32)
    return 0;
  if ((buffer[4] != 0xC5 && buffer[4] != 0xC6) || std::memcmp(buffer + 5, dbx_class_rest, sizeof(dbx_class_rest)) != 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "dbx";
  return 1;
}

int header_check_wab(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "wab";
  return 1;
}

void register_pst(format_stats_t *stats) {
  add_header_check(0, pst_signature, sizeof(pst_signature), header_check_pst, stats);
  add_header_check(0, dbx_signature, sizeof(dbx_signature), header_check_dbx, stats);
  add_header_check(0, wab_signature, sizeof(wab_signature), header_check_wab, stats);
}

} // namespace

const format_descriptor_t format_pst = {.extension = "pst", .description = "Outlook (pst/ost)",
                                        .register_checks = register_pst};
