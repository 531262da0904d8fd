// Python byte code: the module's code object walked to its end for each generation of the marshal
// layout, the header fields that refuse a block, and the plain behaviour when the walk cannot end.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Marshalled objects.
bytes str(char type, const std::string &s) { return bytes{(uint8_t)type} + le32((uint32_t)s.size()) + bytes_of(s); }
bytes seq(char type, const std::vector<bytes> &items) {
  bytes b = bytes{(uint8_t)type} + le32((uint32_t)items.size());
  for (const bytes &i : items)
    b = b + i;
  return b;
}
bytes tuple(const std::vector<bytes> &items) { return seq('(', items); }
bytes none() { return {'N'}; }

enum generation { GEN_15, GEN_21, GEN_23, GEN_30 };

struct pyc_generation {
  const char *what;
  generation gen;
  bytes magic;
};

// A code object of the generation: argcount (0 for a module), the other fixed fields, the bytecode
// and the given constants.
bytes code(generation gen, const bytes &consts, uint32_t argcount = 0, const std::string &bytecode = "d\x00\x00S") {
  bytes b = {'c'};
  if (gen == GEN_15 || gen == GEN_21)
    b = b + le16((uint16_t)argcount) + le16(0) + le16(2) + le16(0x40);
  else if (gen == GEN_23)
    b = b + le32(argcount) + le32(0) + le32(2) + le32(0x40);
  else
    b = b + le32(argcount) + le32(0) + le32(0) + le32(2) + le32(0x40);
  b = b + str('s', bytecode) + consts + tuple({}) + tuple({});
  if (gen != GEN_15)
    b = b + tuple({}) + tuple({});
  const char name_type = gen == GEN_30 ? 'u' : 's';
  b = b + str(name_type, "m.py") + str(name_type, "<module>");
  b = b + (gen == GEN_15 || gen == GEN_21 ? le16(1) : le32(1)) + str('s', "");
  return b;
}

bytes pyc(const bytes &magic, const bytes &code_object) { return magic + le32(1700000000) + code_object; }

const pyc_generation generations[] = {
    {"1.5", GEN_15, {0x99, 0x4E, 0x0D, 0x0A}}, {"2.0", GEN_15, {0x87, 0xC6, 0x0D, 0x0A}},
    {"2.1", GEN_21, {0x2A, 0xEB, 0x0D, 0x0A}}, {"2.2", GEN_21, {0x2D, 0xED, 0x0D, 0x0A}},
    {"2.3", GEN_23, {0x3B, 0xF2, 0x0D, 0x0A}}, {"2.4", GEN_23, {0x6D, 0xF2, 0x0D, 0x0A}},
    {"2.5", GEN_23, {0xB3, 0xF2, 0x0D, 0x0A}}, {"2.6", GEN_23, {0xD1, 0xF2, 0x0D, 0x0A}},
    {"2.7", GEN_23, {0x03, 0xF3, 0x0D, 0x0A}}, {"3.0", GEN_30, {0x3B, 0x0C, 0x0D, 0x0A}},
    {"3.1", GEN_30, {0x4F, 0x0C, 0x0D, 0x0A}}, {"3.2", GEN_30, {0x6C, 0x0C, 0x0D, 0x0A}},
};

// Constants holding every marshal type, a nested function's code object among them.
bytes all_kinds(generation gen) {
  const bytes dict = bytes{'{'} + str('t', "key") + bytes{'i', 1, 0, 0, 0} + str('u', "k2") + bytes{'T'} + bytes{'0'};
  const bytes big = bytes{'l'} + le32((uint32_t)-3) + bytes(6, 0x11); // negative: three 16-bit digits
  const bytes text_float = bytes{'f', 3, '1', '.', '5'};
  const bytes text_complex = bytes{'x', 1, '0', 3, '2', '.', '5'};
  return tuple({none(), bytes{'F'}, bytes{'S'}, bytes{'.'}, bytes{'I'} + bytes(8, 1), bytes{'g'} + bytes(8, 2),
                bytes{'y'} + bytes(16, 3), text_float, text_complex, big, bytes{'R', 0, 0, 0, 0}, dict,
                seq('[', {none()}), seq('<', {none()}), seq('>', {}), code(gen, tuple({none()}), 2)});
}

TEST(PycSample, ModuleWalkedToItsEnd) {
  const bytes sample = load_sample("binaries/module.pyc");
  for (unsigned bs : {512u, 4096u})
    for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
      const handler_outcome o = run_handler(format_pyc, sample, {.blocksize = bs, .fill = fill});
      EXPECT_EQ(o.extension, "pyc");
      EXPECT_EQ(o.length, sample.size()) << bs << " fill " << fill;
      EXPECT_EQ(o.end, END_STOP) << bs << " " << harness_end_name(o.end);
      EXPECT_EQ(o.mtime, 1709294400); // the source's time, 2024-03-01 12:00 UTC
    }
}

TEST(PycLayouts, EveryGenerationWalkedToItsEnd) {
  for (const auto &g : generations) {
    const bytes file = pyc(g.magic, code(g.gen, all_kinds(g.gen)));
    const handler_outcome o = run_handler(format_pyc, file, {.fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, "pyc") << g.what;
    EXPECT_EQ(o.length, file.size()) << g.what;
    EXPECT_EQ(o.end, END_STOP) << g.what << " " << harness_end_name(o.end);
    EXPECT_EQ(o.mtime, 1700000000) << g.what;
  }
}

TEST(PycLayouts, HeaderFieldsRefuse) {
  const bytes magic27 = {0x03, 0xF3, 0x0D, 0x0A};
  const bytes magic32 = {0x6C, 0x0C, 0x0D, 0x0A};
  const bytes magic15 = {0x99, 0x4E, 0x0D, 0x0A};
  bytes with_kwonly = pyc(magic32, code(GEN_30, tuple({})));
  with_kwonly[13] = 1;
  struct refusal_case {
    const char *what;
    bytes file;
  };
  const refusal_case cases[] = {
      {"a function's code object, not a module", pyc(magic27, code(GEN_23, tuple({}), 1))},
      {"16-bit argcount non-zero", pyc(magic15, code(GEN_15, tuple({}), 1))},
      {"keyword-only arguments", with_kwonly},
      {"no code object", patched(pyc(magic27, code(GEN_23, tuple({}))), 8, {'('})},
      {"bytecode not a string", patched(pyc(magic27, code(GEN_23, tuple({}))), 25, {'t'})},
      {"empty bytecode", pyc(magic27, code(GEN_23, tuple({}), 0, ""))},
      // The 3.x layout read as 2.x: the bytecode string is not where 2.x puts it.
      {"layout of another generation", pyc(magic27, code(GEN_30, tuple({})))},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_pyc, c.file).end, END_REFUSED) << c.what;
}

TEST(PycWalk, WithoutAnEndTheCandidateRunsOn) {
  const bytes magic27 = {0x03, 0xF3, 0x0D, 0x0A};
  const bytes good = pyc(magic27, code(GEN_23, all_kinds(GEN_23)));
  struct plain_case {
    const char *what;
    bytes file;
  };
  const plain_case cases[] = {
      // The first constant (after the type byte, fields, bytecode and tuple count) made an unknown type.
      {"damaged object", patched(good, 39, {'Z'})},
      {"cut short", truncated(good, good.size() - 10)},
      {"larger than the window", pyc(magic27, code(GEN_23, tuple({}), 0, std::string(70000, 'd')))},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_pyc, c.file, {.blocksize = bs, .fill_length = 100000});
      EXPECT_EQ(o.extension, "pyc") << c.what;
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what << " " << harness_end_name(o.end);
      EXPECT_EQ(o.length, o.size) << c.what;
    }
}

} // namespace

namespace {

// With every format enabled, the module in a carving pass is found with its exact length.
TEST(PycPass, SampleAmongAllFormats) {
  const bytes sample = load_sample("binaries/module.pyc");
  for (unsigned bs : {512u, 4096u}) {
    const uint64_t at = 3 * 4096;
    bytes image(at, 0);
    image = image + sample;
    image.resize(round_up(image.size(), 4096) + 8192, 0);
    const auto found = carve_image_bytes(image, bs);
    ASSERT_EQ(found.size(), 1u) << bs;
    EXPECT_EQ(found[0].start, at) << bs;
    EXPECT_EQ(found[0].length, sample.size()) << bs;
    EXPECT_EQ(found[0].extension, "pyc") << bs;
  }
}

} // namespace
