// Members whose data check walks fixed or self-sized units to the end of the file: MPEG transport
// stream packets, WavPack blocks, Lotus worksheet records, the patterns and instruments of an
// extended module.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes pattern(size_t n, uint8_t seed = 7) {
  bytes b(n);
  for (size_t i = 0; i < n; i++)
    b[i] = (uint8_t)(seed + i * 29 + (i >> 7));
  return b;
}

// Transport packets: sync byte, then payload that never holds the sync byte at a packet start.
bytes ts_stream(unsigned packets, bool timed) {
  bytes b;
  for (unsigned i = 0; i < packets; i++) {
    if (timed)
      b = b + le32(i * 1000);
    b = b + bytes{0x47, 0x01, 0x00, (uint8_t)(0x10 | (i & 15))} + pattern(184, (uint8_t)i);
  }
  return b;
}

// A Lotus worksheet: BOF, RANGE, some cell records, EOF.
bytes worksheet(unsigned cells) {
  bytes b = bytes{0x00, 0x00, 0x02, 0x00, 0x04, 0x04} + bytes{0x06, 0x00, 0x08, 0x00} + le16(0) + le16(0) + le16(3) +
            le16(40);
  for (unsigned i = 0; i < cells; i++)
    b = b + le16(0x0D) + le16(7) + bytes{0xFF} + le16((uint16_t)(i % 4)) + le16((uint16_t)(i / 4)) +
        le16((uint16_t)i);
  return b + le16(1) + le16(0);
}

// An extended module with the given pattern data sizes and, per instrument, its sample lengths.
bytes xm_module(const std::vector<uint16_t> &patterns, const std::vector<std::vector<uint32_t>> &instruments) {
  bytes name(20, ' '), tracker(20, ' ');
  bytes h = bytes_of("Extended Module: ") + name + bytes{0x1A} + tracker + le16(0x0104) + le32(276) + le16(1) +
            le16(0) + le16(4) + le16((uint16_t)patterns.size()) + le16((uint16_t)instruments.size()) + le16(1) +
            le16(6) + le16(125) + bytes(256, 0);
  for (uint16_t size : patterns)
    h = h + le32(9) + bytes{0} + le16(64) + le16(size) + pattern(size, 3);
  for (const auto &samples : instruments) {
    if (samples.empty()) {
      h = h + le32(29) + bytes(22, 'i') + bytes{0} + le16(0);
      continue;
    }
    h = h + le32(263) + bytes(22, 'i') + bytes{0} + le16((uint16_t)samples.size()) + le32(40) + bytes(230, 0);
    for (uint32_t len : samples)
      h = h + le32(len) + le32(0) + le32(0) + bytes{64, 0, 0, 128, 0, 0} + bytes(22, 's');
    for (uint32_t len : samples)
      h = h + pattern(len, 5);
  }
  return h;
}

struct walk_case {
  const char *name;
  const format_descriptor_t *format;
  bytes file;
  const char *extension;
};

std::vector<walk_case> walk_cases() {
  return {
      {"ts_188", &format_ts, ts_stream(60, false), "ts"},
      {"ts_192", &format_ts, ts_stream(60, true), "ts"},
      {"ts_real", &format_ts, load_sample("containers/clip.ts"), "ts"},
      {"wv_real", &format_wv, load_sample("containers/tone.wv"), "wv"},
      {"wks", &format_wks, worksheet(300), "wks"},
      {"xm", &format_xm, xm_module({700, 64, 1500}, {{3000, 10}, {}, {2500}}), "xm"},
      {"xm_no_instruments", &format_xm, xm_module({100}, {}), "xm"},
  };
}

TEST(WalkedMembers, EndAfterTheLastUnitWhereverBlocksCut) {
  for (const walk_case &c : walk_cases())
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(*c.format, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.name;
        EXPECT_EQ(o.end, END_STOP) << c.name << " bs " << bs << " " << harness_end_name(o.end);
        EXPECT_EQ(o.length, c.file.size()) << c.name << " bs " << bs << " fill " << fill;
      }
}

TEST(WalkedMembers, HeadersThatDoNotHoldAreRefused) {
  const bytes ts = ts_stream(20, false);
  const bytes wv = load_sample("containers/tone.wv");
  const bytes xm = xm_module({100}, {{200}});
  const struct {
    const char *name;
    const format_descriptor_t *format;
    bytes file;
  } refused[] = {
      {"ts_sync_missing_in_sixth_packet", &format_ts, patched(ts, 5 * 188, {0x46})},
      {"ts_transport_error_flag", &format_ts, patched(ts, 1, {0x81})},
      {"ts_too_short_to_judge", &format_ts, truncated(ts, 188 * 3)},
      {"wv_not_first_block", &format_wv, patched(wv, 16, le32(4096))},
      {"wv_unknown_version", &format_wv, patched(wv, 8, le16(0x300))},
      {"wks_range_backwards", &format_wks, patched(worksheet(3), 10, le16(5))},
      {"xm_no_eof_marker", &format_xm, patched(xm, 37, {0x20})},
      {"xm_no_channels", &format_xm, patched(xm, 68, le16(0))},
  };
  for (const auto &r : refused)
    EXPECT_EQ(run_handler(*r.format, r.file).extension, "") << r.name;
}

TEST(WalkedMembers, BrokenStructureAfterTheHeader) {
  // A pattern header with a packing type that is not 0: the module is not what it claims.
  bytes xm = xm_module({100, 100}, {{200}});
  xm[336 + 9 + 100 + 4] = 1;
  EXPECT_EQ(run_handler(format_xm, xm).end, END_ERROR);
  // A transport stream that a block of other data interrupts ends before it.
  const bytes ts = ts_stream(30, false) + bytes(188, 0x00) + ts_stream(5, false);
  const handler_outcome o = run_handler(format_ts, ts);
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(o.length, 30u * 188);
}

TEST(WalkedMembers, ABlockInsideAStreamBeingCarvedIsNotANewStream) {
  const bytes ts = ts_stream(400, false); // 75,200 bytes: packets meet block starts 47 blocks apart
  const handler_outcome o = run_handler(format_ts, ts, {.fill = FILL_RANDOM});
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(o.length, ts.size());
}

} // namespace
