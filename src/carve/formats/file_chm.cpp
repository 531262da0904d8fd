// Microsoft Compiled HTML Help (ITSF containers).
//
// The ITSF header (version 3, 0x60 bytes) carries two class identifiers, then the offset and
// length of header section 0 and of the directory. Header section 0 (0x18 bytes) holds the file's
// total length (64-bit at its offset 8), which is the candidate's length.
#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_chm(format_stats_t *stats);
}

const format_descriptor_t format_chm = {
    .extension = "chm", .description = "Microsoft Compiled HTML Help", .register_checks = register_chm};

namespace {

const uint8_t chm_magic[16] = {'I', 'T', 'S', 'F', 3, 0, 0, 0, 0x60, 0, 0, 0, 1, 0, 0, 0};
// {7C01FD10-7BAA-11D0-9E0C-00A0C922E6EC}; the second identifier differs only in its first byte
// (0x11), though some compilers write this one twice.
const uint8_t itsf_class[16] = {0x10, 0xFD, 0x01, 0x7C, 0xAA, 0x7B, 0xD0, 0x11,
                                0x9E, 0x0C, 0x00, 0xA0, 0xC9, 0x22, 0xE6, 0xEC};

constexpr unsigned ITSF_HEADER_SIZE = 0x60;
constexpr uint64_t SECTION0_SIZE = 0x18;

int header_check_chm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < ITSF_HEADER_SIZE)
    return 0;
  if (std::memcmp(buffer + 0x18, itsf_class, 16) != 0 || (buffer[0x28] != 0x10 && buffer[0x28] != 0x11) ||
      std::memcmp(buffer + 0x29, itsf_class + 1, 15) != 0)
    return 0;
  const uint64_t section0 = read_le64(buffer, 0x38);
  const uint64_t section0_length = read_le64(buffer, 0x40);
  if (section0 < ITSF_HEADER_SIZE || section0_length < SECTION0_SIZE)
    return 0;
  uint64_t file_size = 0;
  if (section0 <= buffer_size - SECTION0_SIZE && read_le32(buffer, section0) == 0x01FE)
    file_size = read_le64(buffer, section0 + 8);
  reset_carve_record(new_record);
  new_record->extension = format_chm.extension;
  if (file_size >= ITSF_HEADER_SIZE) {
    new_record->expected_size = file_size;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_chm(format_stats_t *stats) { add_header_check(0, chm_magic, sizeof(chm_magic), header_check_chm, stats); }

} // namespace
