// Berkeley DB databases, and the files that share the "DB" entry of the catalogue.
//
// A Berkeley DB file is a run of pages of one size; page 0 is the metadata page: the log sequence
// number (8 bytes), the page number (0), the access method's magic (hash 0x061561, B-tree
// 0x053162) and version, the page size, the encryption algorithm, the page type (8: hash
// metadata, 9: B-tree metadata), flags, the first free page and the number of the last page. So
// the file is (last page + 1) x page size bytes. This catalogue's little-endian member matches the
// magic written by little-endian machines.
//
// The "DB" member recognises files opening with 19 01 00 08 02 20; nothing after these bytes is
// fixed and nothing gives the length: its candidates run as whole blocks.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_DB(format_stats_t *stats);
void register_db(format_stats_t *stats);
} // namespace

const format_descriptor_t format_DB = {.extension = "DB",
                                       .description = "Berkeley DB (big-endian) / Palm database",
                                       .register_checks = register_DB};
const format_descriptor_t format_db = {.extension = "db",
                                       .description = "Berkeley DB (little-endian) / Btrieve",
                                       .register_checks = register_db};

namespace {

const uint8_t DB_magic[6] = {0x19, 0x01, 0x00, 0x08, 0x02, 0x20};

const uint8_t hash_v8[8] = {0x61, 0x15, 0x06, 0x00, 0x08, 0x00, 0x00, 0x00};
const uint8_t hash_v9[8] = {0x61, 0x15, 0x06, 0x00, 0x09, 0x00, 0x00, 0x00};
const uint8_t btree_v8[8] = {0x62, 0x31, 0x05, 0x00, 0x08, 0x00, 0x00, 0x00};
const uint8_t btree_v9[8] = {0x62, 0x31, 0x05, 0x00, 0x09, 0x00, 0x00, 0x00};

constexpr uint32_t HASH_MAGIC = 0x061561;
constexpr uint8_t HASH_META_PAGE = 8;
constexpr uint8_t BTREE_META_PAGE = 9;
constexpr uint32_t MIN_PAGE = 512;
constexpr uint32_t MAX_PAGE = 65536;
constexpr uint8_t MAX_ENCRYPTION = 1; // none, or AES

int header_check_DB(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_DB.extension;
  return 1;
}

int header_check_db(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 72)
    return 0;
  if (read_le32(buffer, 8) != 0) // the metadata page is page 0
    return 0;
  const uint32_t page_size = read_le32(buffer, 20);
  if (page_size < MIN_PAGE || page_size > MAX_PAGE || (page_size & (page_size - 1)) != 0)
    return 0;
  const uint8_t type = read_le32(buffer, 12) == HASH_MAGIC ? HASH_META_PAGE : BTREE_META_PAGE;
  if (buffer[24] > MAX_ENCRYPTION || buffer[25] != type)
    return 0;
  const uint32_t last_page = read_le32(buffer, 32);
  reset_carve_record(new_record);
  new_record->extension = format_db.extension;
  new_record->expected_size = ((uint64_t)last_page + 1) * page_size;
  new_record->data_check = data_check_size;
  return 1;
}

void register_DB(format_stats_t *stats) { add_header_check(0, DB_magic, sizeof(DB_magic), header_check_DB, stats); }

void register_db(format_stats_t *stats) {
  add_header_check(12, hash_v8, sizeof(hash_v8), header_check_db, stats);
  add_header_check(12, hash_v9, sizeof(hash_v9), header_check_db, stats);
  add_header_check(12, btree_v8, sizeof(btree_v8), header_check_db, stats);
  add_header_check(12, btree_v9, sizeof(btree_v9), header_check_db, stats);
}

} // namespace
