// MS-DOS and Windows executables ("MZ"): DOS programs, 16-bit NE and 32/64-bit PE images.
//
// The DOS header's 32-bit field at 60 gives the offset of the newer header that follows the DOS
// stub. A PE image's length is not stored anywhere: it is the furthest end of what the headers
// point at in the file, the raw data of the sections, their relocations, the COFF symbol table
// with the string table after it, and the certificate table (whose data directory entry holds a
// file offset, not an address).
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_exe(format_stats_t *stats);
}

const format_descriptor_t format_exe = {
    .extension = "exe", .description = "MS Windows executable", .register_checks = register_exe};

namespace {

const uint8_t mz_magic[2] = {'M', 'Z'};

constexpr unsigned DOS_HEADER_SIZE = 64;
constexpr unsigned COFF_HEADER_SIZE = 20; // after the 4-byte "PE\0\0"
constexpr unsigned SECTION_HEADER_SIZE = 40;
constexpr unsigned SYMBOL_SIZE = 18;
// A COFF relocation entry: address, symbol index, type.
constexpr unsigned RELOCATION_SIZE = 10;
constexpr uint16_t IMAGE_FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr uint16_t IMAGE_FILE_DLL = 0x2000;
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_PLUS_MAGIC = 0x20B;
constexpr unsigned CERTIFICATE_DIRECTORY = 4;
// A string table larger than this after the symbols is taken for unrelated bytes.
constexpr uint32_t MAX_STRING_TABLE = 16 * 1024 * 1024;

// Steps of the data check (handler_state_t::phase); cursor is the file offset of the string table.
enum exe_phase : uint32_t {
  EXE_SIZE_ONLY = 0,
  EXE_STRING_TABLE = 1, // the string table's 32-bit size is still to be read at cursor
};

// The end of the string table whose 32-bit size field p points at; 0 when that is no size.
uint64_t string_table_end(uint64_t at, const uint8_t *p) {
  const uint32_t size = read_le32(p, 0);
  if (size < 4 || size > MAX_STRING_TABLE)
    return 0;
  return at + size;
}

int data_check_exe(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &st = record->state;
  if (st.phase == EXE_STRING_TABLE && st.cursor + 4 <= end) {
    if (st.cursor + half >= record->size) {
      const uint64_t table_end = string_table_end(st.cursor, buffer + (half + st.cursor - record->size));
      record->expected_size = std::max(record->expected_size, table_end);
    }
    st.phase = EXE_SIZE_ONLY;
  }
  if (st.phase == EXE_SIZE_ONLY && end >= record->expected_size)
    return DATA_STOP;
  return DATA_CONTINUE;
}

// A DOS program without a newer header: the image described by the page counts must end with "L" 01.
int check_dos(const uint8_t *buffer, unsigned buffer_size, carve_record_t *new_record) {
  const unsigned last_page_bytes = read_le16(buffer, 2);
  const unsigned pages = read_le16(buffer, 4);
  const unsigned min_paragraphs = read_le16(buffer, 10);
  const unsigned max_paragraphs = read_le16(buffer, 12);
  if (last_page_bytes > 512 || pages == 0 || max_paragraphs < min_paragraphs)
    return 0;
  uint64_t image = (uint64_t)pages * 512;
  if (last_page_bytes != 0)
    image -= 512 - last_page_bytes;
  if (image < 2 || image > buffer_size)
    return 0;
  if (buffer[image - 2] != 'L' || buffer[image - 1] != 0x01)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_exe.extension;
  return 1;
}

// The file offset and size of the certificate table from the optional header; 0 when absent.
uint64_t certificate_end(const uint8_t *opt, unsigned opt_size) {
  if (opt_size < 2)
    return 0;
  unsigned count_at;
  switch (read_le16(opt, 0)) {
  case PE32_MAGIC:
    count_at = 92;
    break;
  case PE32_PLUS_MAGIC:
    count_at = 108;
    break;
  default:
    return 0;
  }
  const unsigned entry = count_at + 4 + 8 * CERTIFICATE_DIRECTORY;
  if (opt_size < entry + 8 || read_le32(opt, count_at) <= CERTIFICATE_DIRECTORY)
    return 0;
  const uint32_t size = read_le32(opt, entry + 4);
  return size == 0 ? 0 : (uint64_t)read_le32(opt, entry) + size;
}

int check_pe(const uint8_t *buffer, unsigned buffer_size, uint64_t pe, carve_record_t *new_record) {
  const uint64_t coff = pe + 4;
  if (coff + COFF_HEADER_SIZE > buffer_size)
    return 0;
  const uint16_t characteristics = read_le16(buffer, coff + 18);
  const char *extension;
  if ((characteristics & IMAGE_FILE_DLL) != 0)
    extension = "dll";
  else if ((characteristics & IMAGE_FILE_EXECUTABLE_IMAGE) != 0)
    extension = "exe";
  else
    return 0;
  const unsigned sections = read_le16(buffer, coff + 2);
  const uint32_t symbol_table = read_le32(buffer, coff + 8);
  const uint32_t symbols = read_le32(buffer, coff + 12);
  const unsigned opt_size = read_le16(buffer, coff + 16);
  const uint64_t opt = coff + COFF_HEADER_SIZE;
  const uint64_t table = opt + opt_size;
  const uint32_t blocksize = new_record->blocksize;
  const int64_t time_stamp = read_le32(buffer, coff + 4);
  reset_carve_record(new_record);
  new_record->extension = extension;
  new_record->mtime = time_stamp;
  if (table + (uint64_t)sections * SECTION_HEADER_SIZE > buffer_size)
    return 1; // the section table is out of reach: no length
  uint64_t end = 0;
  for (unsigned i = 0; i < sections; i++) {
    const uint8_t *s = buffer + table + (uint64_t)i * SECTION_HEADER_SIZE;
    const uint32_t raw_size = read_le32(s, 16);
    if (raw_size != 0 && raw_size % 32 == 0)
      end = std::max(end, (uint64_t)read_le32(s, 20) + raw_size);
    // The relocations are entries of 10 bytes each; their end is the pointer plus the count
    // times that size (a count alone would end the file inside them).
    const unsigned relocations = read_le16(s, 32);
    if (relocations != 0)
      end = std::max(end, (uint64_t)read_le32(s, 24) + (uint64_t)RELOCATION_SIZE * relocations);
  }
  uint64_t strings = 0;
  if (symbols >= 1 && symbols <= 65535) {
    strings = (uint64_t)symbol_table + (uint64_t)SYMBOL_SIZE * symbols;
    end = std::max(end, strings);
  }
  if (opt + opt_size <= buffer_size)
    end = std::max(end, certificate_end(buffer + opt, opt_size));
  if (end == 0)
    return 1;
  new_record->expected_size = end;
  new_record->data_check = data_check_size;
  if (strings != 0) {
    if (strings + 4 <= buffer_size) {
      new_record->expected_size = std::max(end, string_table_end(strings, buffer + strings));
    } else if (blocksize >= 4) {
      new_record->state.cursor = strings;
      new_record->state.phase = EXE_STRING_TABLE;
      new_record->data_check = data_check_exe;
    }
  }
  return 1;
}

int header_check_exe(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < DOS_HEADER_SIZE)
    return 0;
  const uint64_t next = read_le32(buffer, 60);
  if (next + 4 <= buffer_size) {
    if (buffer[next] == 'N' && buffer[next + 1] == 'E') {
      reset_carve_record(new_record);
      new_record->extension = format_exe.extension;
      return 1;
    }
    if (std::memcmp(buffer + next, "PE\0\0", 4) == 0)
      return check_pe(buffer, buffer_size, next, new_record);
  }
  return check_dos(buffer, buffer_size, new_record);
}

void register_exe(format_stats_t *stats) {
  add_header_check(0, mz_magic, sizeof(mz_magic), header_check_exe, stats);
}

} // namespace
