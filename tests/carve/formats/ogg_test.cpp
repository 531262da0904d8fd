// Ogg handler: the extension from the first packets, the page walk that ends the file after the
// page closing its last logical stream (each page checked against its CRC), and the pages of the
// file being carved that must not start files of their own.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// tone.ogg (Vorbis): pages at 0 (first page, 58 bytes), 58 (2582 bytes), 2640 (last page, 341).
// clip.ogv (Theora and Vorbis): first pages at 0 and 70, the Theora stream's last page at 6306,
// the Vorbis stream's at 6356, 6583 bytes.
constexpr size_t tone_second_page = 58;
constexpr size_t tone_last_page = 2640;
constexpr size_t clip_theora_last_page = 6306;

bytes flipped(bytes v, size_t offset) {
  v[offset] ^= 0xFF;
  return v;
}

// The first page of v with its CRC recomputed (polynomial 04C11DB7, the CRC field as zeros).
bytes with_page_crc(bytes v) {
  size_t length = 27 + v[26];
  for (size_t i = 0; i < v[26]; i++)
    length += v[27 + i];
  for (size_t i = 22; i < 26; i++)
    v[i] = 0;
  uint32_t c = 0;
  for (size_t i = 0; i < length; i++) {
    c ^= (uint32_t)v[i] << 24;
    for (int k = 0; k < 8; k++)
      c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
  }
  for (size_t i = 0; i < 4; i++)
    v[22 + i] = (uint8_t)(c >> (8 * i));
  return v;
}

// A page of one segment (payload below 255 bytes) with its CRC.
bytes page(uint8_t flags, uint8_t serial, const bytes &payload) {
  bytes p = {'O', 'g', 'g', 'S', 0, flags};
  p = p + bytes(8, 0) + bytes{serial, 0, 0, 0} + bytes(8, 0) + bytes{1, (uint8_t)payload.size()} + payload;
  return with_page_crc(p);
}
const bytes theora_id = bytes{0x80} + bytes_of("theora") + bytes(35, 0x01);
const bytes vorbis_id = bytes{0x01} + bytes_of("vorbis") + bytes(23, 0x01);

TEST(OggWalk, ExtensionAndStreamsOfBuiltPages) {
  // 92-byte first page: the second page's packet starts at 120.
  const bytes skeleton = page(0x02, 9, bytes_of("fishead") + bytes(57, 0));
  struct built_case {
    const char *what;
    bytes file;
    const char *extension;
  };
  const built_case cases[] = {
      {"Theora first", page(0x02, 1, theora_id) + page(0x04, 1, bytes(100, 7)), "ogm"},
      {"Theora on the second page", skeleton + page(0x02, 1, theora_id) + page(0x04, 9, {}) + page(0x04, 1, {}), "ogv"},
      {"Vorbis", page(0x02, 1, vorbis_id) + page(0x00, 1, bytes(200, 7)) + page(0x04, 1, bytes(50, 7)), "ogg"},
      {"two streams, the first closed early",
       page(0x02, 1, vorbis_id) + page(0x02, 2, vorbis_id) + page(0x04, 1, bytes(30, 7)) +
           page(0x00, 2, bytes(200, 7)) + page(0x04, 2, bytes(30, 7)),
       "ogg"},
      {"a page that continues a packet",
       page(0x02, 1, vorbis_id) + page(0x01, 1, bytes(200, 7)) + page(0x05, 1, bytes(30, 7)), "ogg"},
  };
  for (const auto &c : cases) {
    for (unsigned bs : {283u, 512u}) {
      const handler_outcome o = run_handler(format_ogg, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, c.extension) << c.what;
      EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
  }
}

TEST(OggWalk, EndsAfterThePageClosingTheLastStream) {
  struct sample_case {
    const char *path;
    const char *extension;
  };
  const sample_case cases[] = {
      {"audio-video/tone.ogg", "ogg"},
      // The first page's packet is the Theora identification header (80 "theora" at 28).
      {"audio-video/clip.ogv", "ogm"},
  };
  for (const auto &c : cases) {
    const bytes ogg = load_sample(c.path);
    // 283 bytes: the smallest block with a walk, a page header often across a boundary.
    for (unsigned bs : {283u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_ogg, ogg, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.path;
        EXPECT_EQ(o.length, ogg.size()) << c.path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.path << " " << bs << " " << harness_end_name(o.end);
      }
  }
}

TEST(OggWalk, DamagedOrMissingPagesEndTheFileAfterTheLastWholePage) {
  const bytes tone = load_sample("audio-video/tone.ogg");
  const bytes clip = load_sample("audio-video/clip.ogv");
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const damage_case cases[] = {
      {"cut inside the second page", truncated(tone, 1000), tone_second_page},
      {"cut before the last page", truncated(tone, tone_last_page), tone_last_page},
      {"a byte of the second page damaged", flipped(tone, 1500), tone_second_page},
      {"the last page's CRC damaged", flipped(tone, tone_last_page + 22), tone_last_page},
      // Without the Theora stream's last page only the Vorbis stream is closed: the walk stops at the
      // missing page.
      {"one stream never closed", truncated(clip, clip_theora_last_page), clip_theora_last_page},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_ogg, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.length, c.length) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
}

TEST(OggWalk, SmallBlocksHaveNoWalk) {
  const bytes tone = load_sample("audio-video/tone.ogg");
  const handler_outcome o = run_handler(format_ogg, tone, {.blocksize = 256});
  EXPECT_EQ(o.extension, "ogg");
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
  EXPECT_EQ(o.length, o.size);
}

TEST(OggHeader, PagesOfTheFileBeingCarved) {
  const bytes tone = load_sample("audio-video/tone.ogg");
  // The second page (no first-page flag) on its own, and the first page.
  const bytes middle(tone.begin() + tone_second_page, tone.end());
  struct current_case {
    const char *what;
    const format_descriptor_t *current_format; // null: nothing being carved
    unsigned blocksize;
    uint64_t current_size;
    uint64_t current_expected;
    bytes block;
    bool accepted;
  };
  const current_case cases[] = {
      {"a middle page, nothing carved", nullptr, 512, 0, 0, middle, true},
      {"a middle page where the carved Ogg expects its next page", &format_ogg, 512, 4096, 4096, middle, false},
      {"a middle page elsewhere in a carved Ogg", &format_ogg, 512, 4096, 5000, middle, true},
      {"a middle page in a carved Ogg, blocks below 282 bytes", &format_ogg, 256, 4096, 5000, middle, false},
      {"a middle page while a FLAC is carved", &format_flac, 256, 4096, 4096, middle, true},
      {"a first page where the carved Ogg expects its next page", &format_ogg, 512, 4096, 4096, tone, true},
  };
  for (const auto &c : cases) {
    format_stats_t st = {0, 0, c.current_format};
    carve_record_t current{};
    current.stats = c.current_format != nullptr ? &st : nullptr;
    current.size = c.current_size;
    current.expected_size = c.current_expected;
    current.blocksize = c.blocksize;
    const handler_outcome o =
        run_handler(format_ogg, c.block, {.blocksize = c.blocksize, .current = &current, .search_headers = false});
    EXPECT_EQ(o.end != END_REFUSED, c.accepted) << c.what;
  }
}

TEST(OggHeader, FlagsAndCrcOfTheFirstPage) {
  const bytes tone = load_sample("audio-video/tone.ogg");
  struct page_case {
    const char *what;
    bytes block;
    bool accepted;
  };
  const page_case cases[] = {
      {"the sample", tone, true},
      {"the sample, CRC recomputed", with_page_crc(tone), true},
      {"a reserved flag bit", with_page_crc(patched(tone, 5, {0x0A})), false},
      {"a first page that continues a packet", with_page_crc(patched(tone, 5, {0x03})), false},
      {"a middle page that continues a packet", with_page_crc(patched(tone, 5, {0x01})), true},
      {"CRC damaged", flipped(tone, 22), false},
      {"a byte of the page damaged", flipped(tone, 40), false},
      {"version 1", patched(tone, 4, {0x01}), false},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_ogg, c.block).end != END_REFUSED, c.accepted) << c.what;
}

} // namespace
