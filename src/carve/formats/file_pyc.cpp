// Python byte code (.pyc) of the interpreters from 1.5 to 3.2.
//
// Such a file is the interpreter's magic number (two bytes little-endian, then CR LF), the source's
// modification time (32-bit little-endian seconds), and one marshalled code object: the module.
// Marshal data are self-delimiting (every object is a type byte followed by a payload whose length
// it states), so walking the module's code object from its type byte to its last field gives the
// file's exact length. The header check does that walk over its window; a module too large for the
// window, or one whose walk breaks (damaged or cut short), keeps the plain behaviour.
#include <cstring>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

const uint8_t pyc_magic[12][4] = {
    {0x99, 0x4E, 0x0D, 0x0A}, // 1.5
    {0x87, 0xC6, 0x0D, 0x0A}, // 2.0
    {0x2A, 0xEB, 0x0D, 0x0A}, // 2.1
    {0x2D, 0xED, 0x0D, 0x0A}, // 2.2
    {0x3B, 0xF2, 0x0D, 0x0A}, // 2.3
    {0x6D, 0xF2, 0x0D, 0x0A}, // 2.4
    {0xB3, 0xF2, 0x0D, 0x0A}, // 2.5
    {0xD1, 0xF2, 0x0D, 0x0A}, // 2.6
    {0x03, 0xF3, 0x0D, 0x0A}, // 2.7
    {0x3B, 0x0C, 0x0D, 0x0A}, // 3.0
    {0x4F, 0x0C, 0x0D, 0x0A}, // 3.1
    {0x6C, 0x0C, 0x0D, 0x0A}, // 3.2
};

// How a code object is marshalled by one generation of interpreters: the fixed integer fields right
// after the type byte, then the steps that follow ('O' one object, a digit that many raw bytes).
struct code_layout {
  unsigned fixed;       // argcount, nlocals, stacksize, flags (and kwonlyargcount from 3.0)
  unsigned field_width; // 2 before 2.3, 4 after
  const char *steps;    // code, consts, names, varnames, [freevars, cellvars], filename, name,
                        // firstlineno, lnotab
};

const code_layout layout_15 = {8, 2, "OOOOOO2O"};   // 1.5 and 2.0: no free or cell variables
const code_layout layout_21 = {8, 2, "OOOOOOOO2O"}; // 2.1 and 2.2: 16-bit fields
const code_layout layout_23 = {16, 4, "OOOOOOOO4O"}; // 2.3 to 2.7
const code_layout layout_30 = {20, 4, "OOOOOOOO4O"}; // 3.0 to 3.2: kwonlyargcount added

const code_layout *layout_of(const uint8_t *magic) {
  const uint16_t m = read_le16(magic, 0);
  if (m == 20121 || m == 50823)
    return &layout_15;
  if (m == 60202 || m == 60717)
    return &layout_21;
  if (m >= 62011 && m <= 62211)
    return &layout_23;
  return &layout_30;
}

// One open container of the walk.
struct walk_frame {
  uint8_t kind;      // 's' a counted sequence, '{' a dictionary, 'c' a code object
  uint32_t left;     // objects still to read (sequence), entries read so far (dictionary)
  const char *steps; // code object: the remaining steps
};

constexpr unsigned max_depth = 96;
constexpr uint32_t max_count = 1u << 24;

enum walk_result { WALK_END, WALK_INVALID, WALK_OUT_OF_WINDOW };

// Walks the marshalled object starting at pos in p[0, n). On WALK_END *end is the offset just past
// it.
walk_result walk_marshal(const uint8_t *p, uint64_t n, uint64_t pos, const code_layout &layout, uint64_t *end) {
  walk_frame stack[max_depth];
  unsigned depth = 1;
  stack[0] = {'s', 1, nullptr};
  while (depth > 0) {
    walk_frame &f = stack[depth - 1];
    if (f.kind == 's') {
      if (f.left == 0) {
        depth--;
        continue;
      }
      f.left--;
    } else if (f.kind == '{') {
      if (pos >= n)
        return WALK_OUT_OF_WINDOW;
      // A NULL where a key is expected closes the dictionary.
      if ((f.left & 1) == 0 && p[pos] == '0') {
        pos++;
        depth--;
        continue;
      }
      f.left++;
    } else {
      const char step = *f.steps;
      if (step == 0) {
        depth--;
        continue;
      }
      f.steps++;
      if (step != 'O') {
        pos += (uint64_t)(step - '0');
        continue;
      }
    }
    // One object.
    if (pos >= n)
      return WALK_OUT_OF_WINDOW;
    const uint8_t type = p[pos++];
    uint64_t count = 0;
    switch (type) {
    case 'N': case 'F': case 'T': case 'S': case '.':
      break;
    case 'i': case 'R':
      pos += 4;
      break;
    case 'I': case 'g':
      pos += 8;
      break;
    case 'y':
      pos += 16;
      break;
    case 'f': // float as text: one length byte
      if (pos >= n)
        return WALK_OUT_OF_WINDOW;
      pos += 1 + (uint64_t)p[pos];
      break;
    case 'x': // complex as two texts
      for (int i = 0; i < 2; i++) {
        if (pos >= n)
          return WALK_OUT_OF_WINDOW;
        pos += 1 + (uint64_t)p[pos];
      }
      break;
    case 'l': case 's': case 't': case 'u': case '(': case '[': case '<': case '>': {
      if (pos + 4 > n)
        return WALK_OUT_OF_WINDOW;
      const uint32_t v = read_le32(p, pos);
      pos += 4;
      if (type == 'l') {
        // Digits of a long integer: a signed count of 16-bit digits.
        const int32_t digits = (int32_t)v;
        const uint64_t d = digits < 0 ? (uint64_t)(-(int64_t)digits) : (uint64_t)digits;
        if (d > max_count)
          return WALK_INVALID;
        pos += 2 * d;
        break;
      }
      if (v > max_count)
        return WALK_INVALID;
      if (type == 's' || type == 't' || type == 'u') {
        pos += v;
        break;
      }
      count = v;
      if (depth == max_depth)
        return WALK_OUT_OF_WINDOW;
      stack[depth++] = {'s', (uint32_t)count, nullptr};
      break;
    }
    case '{':
      if (depth == max_depth)
        return WALK_OUT_OF_WINDOW;
      stack[depth++] = {'{', 0, nullptr};
      break;
    case 'c':
      if (depth == max_depth)
        return WALK_OUT_OF_WINDOW;
      pos += layout.fixed;
      stack[depth++] = {'c', 0, layout.steps};
      break;
    default:
      return WALK_INVALID;
    }
    if (pos > n)
      return WALK_OUT_OF_WINDOW;
  }
  *end = pos;
  return WALK_END;
}

int header_check_pyc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const code_layout &layout = *layout_of(buffer);
  // The module's code object takes no arguments; its bytecode is the first field, a string.
  if (buffer[8] != 'c')
    return 0;
  const unsigned code_at = 9 + layout.fixed;
  if (buffer[code_at] != 's')
    return 0;
  if (layout.field_width == 2 ? read_le16(buffer, 9) != 0 : read_le32(buffer, 9) != 0)
    return 0;
  if (&layout == &layout_30 && read_le32(buffer, 13) != 0)
    return 0;
  // A module's bytecode is never empty.
  const uint32_t code_length = read_le32(buffer, code_at + 1);
  if (code_length == 0 || code_length > max_count)
    return 0;
  uint64_t end = 0;
  const walk_result walk = walk_marshal(buffer, buffer_size, 8, layout, &end);
  // A walk that breaks further on meets a damaged or truncated module: the header is still one.
  reset_carve_record(new_record);
  new_record->extension = "pyc";
  new_record->mtime = read_le32(buffer, 4);
  if (walk == WALK_END) {
    new_record->expected_size = end;
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_pyc(format_stats_t *stats) {
  for (const auto &magic : pyc_magic)
    add_header_check(0, magic, 4, header_check_pyc, stats);
}

} // namespace

const format_descriptor_t format_pyc = {.extension = "pyc", .description = "Python byte code",
                                        .register_checks = register_pyc};
