// Files with the extension .dat that carry a signature:
// - the browser history and cache index ("Client UrlCache MMF Ver 5.2" and a zero byte), whose
//   header keeps the file's length at 28 (little-endian 32-bit);
// - Glavna Knjiga account data, tagged "NFPKDDAT" at offset 4 or 10;
// - account data that open with 30 7E and six zero bytes.
// Only the first kind gives its length; the others run to the next header or the size limit.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

// The index header spans the signature, the file length, the hash table offset and block count
// fields; an index file is never shorter than one 4 KiB page.
constexpr uint32_t kIndexMinimum = 4096;

int header_check_url_cache(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                           const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  const uint32_t length = read_le32(buffer, 28);
  const uint32_t hash_table = read_le32(buffer, 32);
  if (length < kIndexMinimum || hash_table == 0 || hash_table >= length)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "dat";
  new_record->expected_size = length;
  new_record->data_check = data_check_size;
  return 1;
}

int header_check_dat(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "dat";
  return 1;
}

void register_dat(format_stats_t *stats) {
  static const uint8_t account[] = {0x30, 0x7E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
  static const uint8_t url_cache[] = "Client UrlCache MMF Ver 5.2"; // with its zero byte
  static const uint8_t ledger[] = {'N', 'F', 'P', 'K', 'D', 'D', 'A', 'T'};
  add_header_check(0, account, sizeof(account), header_check_dat, stats);
  add_header_check(0, url_cache, sizeof(url_cache), header_check_url_cache, stats);
  add_header_check(4, ledger, sizeof(ledger), header_check_dat, stats);
  add_header_check(10, ledger, sizeof(ledger), header_check_dat, stats);
}

} // namespace

const format_descriptor_t format_dat = {
    .extension = "dat",
    .description = "IE History, Glavna Knjiga account data",
    .max_size = 2097152ULL,
    .register_checks = register_dat};
