// ELF objects, executables, shared libraries and core dumps.
//
// After the magic come the class (1: 32-bit, 2: 64-bit), the data encoding (1: little-endian, 2:
// big-endian) and the identification version; the header then gives, in that byte order, the
// object version (1), the offsets and entry counts of the program header table and of the section
// header table. The section header table is normally written last; a core dump or a stripped
// loader image has no sections and ends with its furthest segment. When the header's fields are
// consistent, the file's length is the furthest of these ends. An object that is a member of the ar
// archive being carved is part of that archive.
#include <algorithm>
#include <cstdint>

#include "carve/formats/file_a.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_elf(format_stats_t *stats);
}

const format_descriptor_t format_elf = {.extension = "elf",
                                        .description = "Executable and Linking Format",
                                        .max_size = 10485760ULL,
                                        .register_checks = register_elf};

namespace {

const uint8_t elf32_magic[5] = {0x7F, 'E', 'L', 'F', 0x01};
const uint8_t elf64_magic[5] = {0x7F, 'E', 'L', 'F', 0x02};

constexpr unsigned ELF32_HEADER_SIZE = 52;
constexpr unsigned ELF64_HEADER_SIZE = 64;

// The header's fields in its class and byte order.
struct elf_reader {
  const uint8_t *p;
  bool big;
  bool wide;
  uint16_t u16(uint64_t off) const { return big ? read_be16(p, off) : read_le16(p, off); }
  uint32_t u32(uint64_t off) const { return big ? read_be32(p, off) : read_le32(p, off); }
  uint64_t u64(uint64_t off) const { return big ? read_be64(p, off) : read_le64(p, off); }
  uint64_t word(uint64_t off) const { return wide ? u64(off) : u32(off); }
};

// The furthest end of the tables and segments; 0 when the header's fields do not agree with each
// other or the program header table is out of reach.
uint64_t elf_end(const elf_reader &r, unsigned buffer_size) {
  const unsigned header_size = r.wide ? ELF64_HEADER_SIZE : ELF32_HEADER_SIZE;
  const unsigned ph_entry = r.wide ? 56 : 32;
  const unsigned sh_entry = r.wide ? 64 : 40;
  if (r.p[6] != 1)
    return 0;
  const uint64_t phoff = r.word(r.wide ? 32 : 28);
  const uint64_t shoff = r.word(r.wide ? 40 : 32);
  const unsigned fields = r.wide ? 52 : 40;
  const unsigned ehsize = r.u16(fields);
  const unsigned phentsize = r.u16(fields + 2);
  const unsigned phnum = r.u16(fields + 4);
  const unsigned shentsize = r.u16(fields + 6);
  const unsigned shnum = r.u16(fields + 8);
  const unsigned shstrndx = r.u16(fields + 10);
  if (ehsize != header_size)
    return 0;
  if (phnum != 0 && (phentsize != ph_entry || phoff < header_size))
    return 0;
  if (phnum == 0 && phoff != 0)
    return 0;
  // No sections, or a table with its string table among them; a count of 0 with an offset means
  // the count is stored elsewhere.
  if (shnum == 0 ? shoff != 0 : (shentsize != sh_entry || shoff < header_size || shstrndx >= shnum))
    return 0;
  uint64_t end = header_size;
  if (shnum != 0)
    end = std::max(end, shoff + (uint64_t)shnum * shentsize);
  if (phnum != 0) {
    const uint64_t table_end = phoff + (uint64_t)phnum * phentsize;
    if (table_end > buffer_size)
      return 0;
    end = std::max(end, table_end);
    for (unsigned i = 0; i < phnum; i++) {
      const uint64_t ph = phoff + (uint64_t)i * phentsize;
      const uint64_t offset = r.wide ? r.u64(ph + 8) : r.u32(ph + 4);
      const uint64_t filesz = r.wide ? r.u64(ph + 32) : r.u32(ph + 16);
      if (offset > UINT64_MAX / 2 || filesz > UINT64_MAX / 2)
        return 0;
      end = std::max(end, offset + filesz);
    }
  }
  return end;
}

int header_check_elf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (buffer_size < ELF64_HEADER_SIZE)
    return 0;
  if (buffer[5] != 1 && buffer[5] != 2)
    return 0;
  const elf_reader r{buffer, buffer[5] == 2, buffer[4] == 2};
  if (r.u32(20) != 1)
    return 0;
  // An object file of the static library being carved.
  if (ar_member_starts_here(current))
    return 0;
  const uint64_t end = elf_end(r, buffer_size);
  reset_carve_record(new_record);
  new_record->extension = format_elf.extension;
  if (end != 0) {
    new_record->expected_size = end;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_elf(format_stats_t *stats) {
  add_header_check(0, elf32_magic, sizeof(elf32_magic), header_check_elf, stats);
  add_header_check(0, elf64_magic, sizeof(elf64_magic), header_check_elf, stats);
}

} // namespace
