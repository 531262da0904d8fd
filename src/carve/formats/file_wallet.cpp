// Armory bitcoin wallets: BA "WALLET" 00; the file grows by appended records, so no length.
#include "carve/formats/format_list.h"

namespace {

// Ties an eight-byte signature at offset 0 to a check that does no tests of its own and names the
// candidate's extension, while the descriptor caps the size.
const uint8_t wallet_signature[8] = {0xBA, 0x57, 0x41, 0x4C, 0x4C, 0x45, 0x54, 0x00};

int header_check_wallet(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = format_wallet.extension;
  return 1;
}

void register_wallet(format_stats_t *stats) {
  add_header_check(0, wallet_signature, sizeof(wallet_signature), header_check_wallet, stats);
}

} // namespace

// The cap is 10 * 1024 * 1024 = 10485760 bytes; it is the only size given here, since the check
// sets no expected size.
const format_descriptor_t format_wallet = {
    .extension = "wallet",
    .description = "Armory bitcoin wallet",
    .max_size = 10485760ULL,
    .register_checks = register_wallet};
