// Personal certificate stores (PKCS #12, ".pfx"/".p12").
//
// The file is one DER structure: SEQUENCE { INTEGER 3, ContentInfo { OID data, [0] ... }, MacData }.
// With a two-byte outer length (stores of 256 bytes to 64 KiB, which is nearly all of them) the
// version sits at 4, the ContentInfo sequence at 7 and its "data" object identifier at 11, so the
// outer length gives the file's exact size.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_pfx(format_stats_t *stats);

} // namespace

const format_descriptor_t format_pfx = {
    .extension = "pfx", .description = "PKCS#12 certificate store", .register_checks = register_pfx};

namespace {

int header_check_pfx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 32)
    return 0;
  // 30 82 <len>: the outer sequence; 02 01 03: version 3; 30 82 <len>: the authenticated content.
  if (buffer[0] != 0x30 || buffer[1] != 0x82 || buffer[4] != 0x02 || buffer[5] != 0x01 || buffer[6] != 0x03 ||
      buffer[7] != 0x30 || buffer[8] != 0x82)
    return 0;
  const uint32_t outer = read_be16(buffer, 2);
  const uint32_t content = read_be16(buffer, 9);
  // DER uses the two-byte form only from 256 on; the content and the MAC data (at least a digest
  // algorithm, a digest and a salt: 30 bytes) fit inside the outer sequence.
  if (outer < 256 || content < 256 || 3 + 4 + content + 30 > outer)
    return 0;
  // After the object identifier: [0] EXPLICIT holding the OCTET STRING of the authenticated safe.
  if (buffer[22] != 0xA0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "pfx";
  new_record->expected_size = 4 + (uint64_t)outer;
  new_record->data_check = data_check_size;
  return 1;
}

const uint8_t sig_data_oid[11] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};

void register_pfx(format_stats_t *stats) { add_header_check(11, sig_data_oid, 11, header_check_pfx, stats); }

} // namespace
