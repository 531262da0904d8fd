// Impulse Tracker handler: the module header's value ranges, and the length from the furthest end
// of the instruments, sample headers and data, patterns and message the header points to.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// The offset counts from the start of the module, as do the pointers in its tables.
struct module_part {
  uint32_t at;
  bytes data;
};

// A module: header with the given counts and offsets, then the parts placed at their offsets.
bytes module(unsigned orders, const std::vector<uint32_t> &instruments, const std::vector<uint32_t> &samples,
             const std::vector<uint32_t> &patterns, const std::vector<module_part> &parts) {
  // The fixed header takes 0xC0 bytes, then one byte per order and four per pointer. Two orders,
  // one sample and one pattern give 192 + 2 + 8 = 202 bytes, so parts placed from 0x100 on leave
  // the tables intact.
  bytes m(0xC0 + orders + 4 * (instruments.size() + samples.size() + patterns.size()), 0);
  std::copy_n("IMPM", 4, m.begin());
  write_le16(m.data(), 0x20, (uint16_t)orders);
  write_le16(m.data(), 0x22, (uint16_t)instruments.size());
  write_le16(m.data(), 0x24, (uint16_t)samples.size());
  write_le16(m.data(), 0x26, (uint16_t)patterns.size());
  write_le16(m.data(), 0x28, 0x0214);
  write_le16(m.data(), 0x2A, 0x0214);
  m[0x30] = 128; // global volume
  m[0x31] = 48;  // mix volume
  m[0x32] = 6;   // speed
  m[0x33] = 125; // tempo
  m[0x34] = 128; // separation
  // Four channels are panned to the centre. The others have the top bit added, which marks a
  // channel as disabled, so a pan byte above 64 is not wrong in itself.
  for (unsigned c = 0; c < 64; c++) {
    m[0x40 + c] = c < 4 ? 32 : 32 + 128;
    m[0x80 + c] = 64;
  }
  // The pointer tables follow the order list without padding, in the fixed sequence instruments,
  // samples, patterns. The counts written above tell a reader where each one ends.
  size_t at = 0xC0 + orders;
  for (const auto *list : {&instruments, &samples, &patterns})
    for (uint32_t off : *list) {
      write_le32(m.data(), at, off);
      at += 4;
    }
  for (const module_part &p : parts) {
    // Grows the module only when a part reaches past its end, so parts may come in any sequence
    // and gaps stay zero.
    if (m.size() < p.at + p.data.size())
      m.resize(p.at + p.data.size(), 0);
    std::copy(p.data.begin(), p.data.end(), m.begin() + p.at);
  }
  return m;
}

// Flag bits: 1 data present, 2 16-bit, 4 stereo, 8 compressed. The length counts samples, not
// bytes: 1000 samples with flags 1 | 2 | 4 take 1000 * 2 * 2 = 4000 bytes.
bytes sample_header(uint8_t flags, uint32_t length, uint32_t pointer) {
  bytes s(80, 0);
  std::copy_n("IMPS", 4, s.begin());
  s[0x12] = flags;
  write_le32(s.data(), 0x30, length);
  write_le32(s.data(), 0x48, pointer);
  return s;
}
// The packed size leaves out the 8-byte pattern header, so pattern(500) occupies 508 bytes. The
// second field is the row count.
bytes pattern(uint16_t packed) {
  bytes p(8 + packed, 0);
  write_le16(p.data(), 0, packed);
  write_le16(p.data(), 2, 64);
  return p;
}
bytes instrument() {
  bytes i(554, 0);
  std::copy_n("IMPI", 4, i.begin());
  return i;
}

TEST(ItLength, FurthestPartEndsTheModule) {
  struct length_case {
    const char *what;
    bytes file;
    uint64_t length; // 0: not settled, the candidate runs on
  };
  // In the first case the data end at 1024 + 3000 = 4024, past the pattern's end at 336 + 208 =
  // 544. A pattern offset of 0 adds no part, and a sample without flag 1 adds no data. In the last
  // case the pattern's 16-bit size could bring it to 65536 + 8 + 65535 = 131079 at most, below the
  // sample data's end at 136560, so the length is settled without reading it.
  const length_case cases[] = {
      {"8-bit sample data last",
       module(2, {}, {0x100}, {0x150},
              {{0x100, sample_header(1, 3000, 0x400)}, {0x150, pattern(200)}, {0x400, bytes(3000, 0x40)}}),
       0x400 + 3000},
      {"16-bit stereo sample",
       module(2, {}, {0x100}, {0x150},
              {{0x100, sample_header(1 | 2 | 4, 1000, 0x400)}, {0x150, pattern(200)}, {0x400, bytes(4000, 0x40)}}),
       0x400 + 4000},
      {"a pattern after the samples",
       module(2, {}, {0x100}, {0x800},
              {{0x100, sample_header(1, 100, 0x400)}, {0x400, bytes(100, 0x40)}, {0x800, pattern(500)}}),
       0x800 + 508},
      {"an instrument, an empty pattern",
       module(2, {0x100}, {0x400}, {0},
              {{0x100, instrument()}, {0x400, sample_header(1, 10, 0x500)}, {0x500, bytes(10, 0x40)}}),
       0x50A},
      {"a sample without data",
       module(2, {}, {0x100}, {0x150}, {{0x100, sample_header(0, 3000, 0x400)}, {0x150, pattern(20)}}), 0x150 + 28},
      {"a compressed sample",
       module(2, {}, {0x100}, {0x150},
              {{0x100, sample_header(1 | 8, 3000, 0x400)}, {0x150, pattern(200)}, {0x400, bytes(2000, 0x40)}}),
       0},
      {"a pattern beyond the buffer after the sample data",
       module(2, {}, {0x100}, {0x20000},
              {{0x100, sample_header(1, 100, 0x400)}, {0x400, bytes(100, 0x40)}, {0x20000, pattern(50)}}),
       0},
      {"a pattern beyond the buffer before the sample data",
       module(2, {}, {0x100}, {0x10000},
              {{0x100, sample_header(1, 70000, 0x10400)}, {0x10000, pattern(50)}, {0x10400, bytes(70000, 0x40)}}),
       0x10400 + 70000},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_it, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "it") << c.what;
      if (c.length != 0) {
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
      } else {
        EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what << " " << bs;
      }
    }
}

TEST(ItHeader, ValueRanges) {
  // The sample data end last, at 512 + 300 = 812. Each case below changes this one module in a
  // single field.
  const bytes good = module(2, {}, {0x100}, {0x150},
                            {{0x100, sample_header(1, 300, 0x200)}, {0x150, pattern(100)}, {0x200, bytes(300, 0x40)}});
  struct header_case {
    const char *what;
    bytes file;
    int end;
  };
  // The pan check is not a plain maximum: 65 is refused, while 100, the surround value, passes.
  // Offset 0x80 + 63 is the last channel's volume, which shows that the check covers the whole
  // table.
  const header_case cases[] = {
      {"the module", good, END_STOP},
      {"257 orders", patched(good, 0x20, {0x01, 0x01}), END_REFUSED},
      {"global volume 129", patched(good, 0x30, {129}), END_REFUSED},
      {"speed 0", patched(good, 0x32, {0}), END_REFUSED},
      {"channel pan 65", patched(good, 0x40, {65}), END_REFUSED},
      {"channel pan surround", patched(good, 0x40, {100}), END_STOP},
      {"channel volume 65", patched(good, 0x80 + 63, {65}), END_REFUSED},
      // Still a module, but where its sample data end is not known.
      {"sample header without IMPS", patched(good, 0x100, {'X'}), END_OUT_OF_DATA},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_it, c.file).end, c.end) << c.what;
}

} // namespace
