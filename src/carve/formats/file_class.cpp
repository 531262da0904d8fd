// Java class files.
//
// CA FE BA BE, a minor and a major version (big-endian), then the constant pool, the class's
// access flags and names, its interfaces, fields, methods and attributes, each counted. The same
// magic opens Mach-O universal binaries, whose next field is a small architecture count, so the
// major version must be one Java compilers write (45 and up). The file has no length field; when
// the whole class lies in the header check's window the walk over its tables gives the length.
#include <cstdint>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {
void register_class(format_stats_t *stats);
}

const format_descriptor_t format_class = {
    .extension = "class", .description = "Java compiled class", .register_checks = register_class};

namespace {

const uint8_t class_magic[4] = {0xCA, 0xFE, 0xBA, 0xBE};

constexpr unsigned MIN_MAJOR = 45;  // JDK 1.0.2
constexpr unsigned MAX_MAJOR = 100; // well beyond today's releases
constexpr unsigned PREVIEW_MINOR = 0xFFFF;
constexpr unsigned FIRST_MAJOR_WITH_PREVIEW_RULE = 56; // Java 12: minor is 0 or 0xFFFF

// A reader over the window that fails, rather than reads, past its end.
struct class_reader {
  const uint8_t *p;
  uint64_t size;
  uint64_t at;
  bool ok = true;
  unsigned u8() {
    if (at + 1 > size) {
      ok = false;
      return 0;
    }
    return p[at++];
  }
  unsigned u16() {
    if (at + 2 > size) {
      ok = false;
      return 0;
    }
    at += 2;
    return read_be16(p, at - 2);
  }
  uint32_t u32() {
    if (at + 4 > size) {
      ok = false;
      return 0;
    }
    at += 4;
    return read_be32(p, at - 4);
  }
  void skip(uint64_t n) {
    if (at + n > size)
      ok = false;
    else
      at += n;
  }
};

// Skips a count of attributes (name index, 32-bit length, data).
void skip_attributes(class_reader &r) {
  const unsigned count = r.u16();
  for (unsigned i = 0; i < count && r.ok; i++) {
    r.skip(2);
    r.skip(r.u32());
  }
}

// Skips the constant pool; false on a tag no class file has.
bool skip_constant_pool(class_reader &r, unsigned count) {
  for (unsigned i = 1; i < count && r.ok; i++) {
    switch (r.u8()) {
    case 1: // UTF-8 text
      r.skip(r.u16());
      break;
    case 7:  // class
    case 8:  // string
    case 16: // method type
    case 19: // module
    case 20: // package
      r.skip(2);
      break;
    case 15: // method handle
      r.skip(3);
      break;
    case 3:  // integer
    case 4:  // float
    case 9:  // field reference
    case 10: // method reference
    case 11: // interface method reference
    case 12: // name and type
    case 17: // dynamic
    case 18: // invoke dynamic
      r.skip(4);
      break;
    case 5: // long and double take two entries
    case 6:
      r.skip(8);
      i++;
      break;
    default:
      return false;
    }
  }
  return true;
}

// The class's length when all of it lies in the window; 0 otherwise. -1 when its constant pool has
// a tag no class file has.
int64_t class_length(const uint8_t *buffer, unsigned buffer_size) {
  class_reader r{buffer, buffer_size, 8};
  const unsigned pool = r.u16();
  if (!skip_constant_pool(r, pool))
    return -1;
  r.skip(6); // access flags, this class, super class
  r.skip(2 * (uint64_t)r.u16());
  for (int table = 0; table < 2 && r.ok; table++) { // fields, then methods
    const unsigned count = r.u16();
    for (unsigned i = 0; i < count && r.ok; i++) {
      r.skip(6); // access flags, name, descriptor
      skip_attributes(r);
    }
  }
  skip_attributes(r);
  return r.ok ? (int64_t)r.at : 0;
}

int header_check_class(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                       const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 10)
    return 0;
  const unsigned minor = read_be16(buffer, 4);
  const unsigned major = read_be16(buffer, 6);
  if (major < MIN_MAJOR || major > MAX_MAJOR)
    return 0;
  if (major >= FIRST_MAJOR_WITH_PREVIEW_RULE && minor != 0 && minor != PREVIEW_MINOR)
    return 0;
  if (read_be16(buffer, 8) < 2) // the pool has at least the class's own name
    return 0;
  const int64_t length = class_length(buffer, buffer_size);
  if (length < 0)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = format_class.extension;
  if (length > 0) {
    new_record->expected_size = (uint64_t)length;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_class(format_stats_t *stats) {
  add_header_check(0, class_magic, sizeof(class_magic), header_check_class, stats);
}

} // namespace
