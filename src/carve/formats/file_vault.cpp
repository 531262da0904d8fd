// Encrypted-volume files: the "SafeBootEncVol1" header and its 01 01 version.
#include "carve/formats/format_list.h"

namespace {

// Recognises a block by 18 bytes at its start: the name, its terminating zero and two version
// bytes. The check tests nothing more; it resets the new record and then sets the extension, with
// no expected size or data check of its own.
const uint8_t vault_signature[18] = {0x53, 0x61, 0x66, 0x65, 0x42, 0x6F, 0x6F, 0x74, 0x45, 0x6E, 0x63, 0x56, 0x6F, 0x6C, 0x31, 0x00, 0x01, 0x01};

int header_check_vault(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                       const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_vault.extension;
  return 1;
}

void register_vault(format_stats_t *stats) {
  add_header_check(0, vault_signature, sizeof(vault_signature), header_check_vault, stats);
}

} // namespace

const format_descriptor_t format_vault = {
    .extension = "vault",
    .description = "SafeBoot encrypted volume",
    .register_checks = register_vault};
