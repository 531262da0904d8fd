// QuickTime / MP4 handler: which first atoms start a movie, the top-level atom walk that gives its
// length, and the refusal that keeps a movie's own atoms from starting new candidates.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/file_mov.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"
#include "jpeg_builder.h"
#include "support/log_capture.h"

namespace {

// An atom: big-endian size counting the 8-byte header, the type, the payload.
bytes atom(const char *type, const bytes &payload = {}) {
  const uint32_t n = (uint32_t)(payload.size() + 8);
  bytes a = {(uint8_t)(n >> 24), (uint8_t)(n >> 16), (uint8_t)(n >> 8), (uint8_t)n};
  return a + text_bytes(std::string(type, 4)) + payload;
}
// An atom header with the given 32-bit size and no payload.
bytes atom_header(uint32_t size, const char *type) {
  return bytes{(uint8_t)(size >> 24), (uint8_t)(size >> 16), (uint8_t)(size >> 8), (uint8_t)size} +
         text_bytes(std::string(type, 4));
}
// An atom with the 64-bit size form: size field 1, type, 64-bit size counting the 16-byte header.
bytes atom64(const char *type, const bytes &payload) {
  const uint64_t n = payload.size() + 16;
  bytes a = atom_header(1, type);
  for (int k = 7; k >= 0; k--)
    a.push_back((uint8_t)(n >> (8 * k)));
  return a + payload;
}
// A file-type atom of the given total size: major brand, minor version 0, compatible brands "isom".
bytes ftyp(const char *brand, uint32_t size = 24) {
  bytes payload = text_bytes(std::string(brand, 4)) + bytes{0, 0, 0, 0};
  while (payload.size() + 8 < size)
    payload = payload + text_bytes("isom");
  payload.resize(size - 8);
  return atom("ftyp", payload);
}
bytes filler(size_t n, uint8_t v = 0x5A) { return bytes(n, v); }

int check(const bytes &b, carve_record_t *out, unsigned blocksize = 512, const carve_record_t *current = nullptr) {
  header_view v(b);
  carve_record_t none{};
  carve_record_t rec{};
  rec.blocksize = blocksize;
  const int r = header_check_mov(v.p(), v.size(), 0, current != nullptr ? current : &none, &rec);
  *out = rec;
  return r;
}

struct sample_case {
  const char *path;
  const char *extension;
};

TEST(MovSamples, ExactLengthAtBothBlockSizes) {
  const sample_case cases[] = {
      {"media/clip.mp4", "mp4"},      // ftyp isom, free, mdat, moov
      {"media/faststart.mp4", "mp4"}, // ftyp isom, moov, free, mdat
      {"media/clip.mov", "mov"},      // ftyp qt, wide, mdat of motion-JPEG frames, moov
      {"media/clip.3gp", "3gp"},
  };
  for (const auto &c : cases) {
    const bytes sample = load_sample(c.path);
    for (unsigned bs : {512u, 4096u}) {
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        log_capture log;
        const handler_outcome o = run_handler(format_mov, sample, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.path << " " << bs;
        EXPECT_EQ(o.length, sample.size()) << c.path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.path << " " << bs << " " << harness_end_name(o.end);
        // Zeros end the walk quietly; random bytes are an unknown atom, reported where they start.
        const std::string where = "at " + std::to_string(sample.size()) + "\n";
        EXPECT_EQ(log.has("unknown atom"), fill == FILL_RANDOM) << c.path << log.text();
        if (fill == FILL_RANDOM) {
          EXPECT_TRUE(log.has(where)) << c.path << log.text();
        }
      }
    }
  }
}

TEST(MovSamples, TruncatedAndDamaged) {
  const bytes mp4 = load_sample("media/clip.mp4"); // moov at 1322, 1416 bytes
  ASSERT_EQ(mp4.size(), 2738u);
  ASSERT_EQ(std::memcmp(mp4.data() + 1322 + 4, "moov", 4), 0);
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const damage_case cases[] = {
      // The walk trusts the sizes: a cut inside the last atom still gives that atom's end.
      {"cut inside moov", truncated(mp4, 2000), 2738},
      {"cut before moov", truncated(mp4, 1322), 1322},
      {"moov type overwritten", patched(mp4, 1326, text_bytes("m\x01ov")), 1322},
      {"moov size below 8", patched(mp4, 1322, {0, 0, 0, 7}), 1322},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_mov, c.file, {.blocksize = bs});
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
}

struct header_case {
  const char *what;
  bytes block;
  const char *extension; // nullptr: refused
  uint64_t expected_size;
};

TEST(MovHeader, FirstAtomsDecide) {
  const bytes moov = atom("moov", filler(100));
  const header_case cases[] = {
      {"ftyp isom of 24 bytes", ftyp("isom") + moov, "mp4", 24},
      {"ftyp mp41", ftyp("mp41") + moov, "mp4", 24},
      {"ftyp mp42", ftyp("mp42") + moov, "mp4", 24},
      {"ftyp mmp4", ftyp("mmp4") + moov, "mp4", 24},
      {"ftyp M4B", ftyp("M4B ") + moov, "mp4", 24},
      {"ftyp M4P", ftyp("M4P ") + moov, "mp4", 24},
      {"ftyp M4A", ftyp("M4A ") + moov, "m4p", 24},
      {"ftyp 3gp5", ftyp("3gp5") + moov, "3gp", 24},
      {"ftyp 3g2a", ftyp("3g2a") + moov, "3g2", 24},
      {"ftyp qt", ftyp("qt  ", 20) + moov, "mov", 20},
      {"ftyp of 256 bytes", ftyp("isom", 256), "mp4", 256},
      {"unknown brand, decided by moov", ftyp("avc1") + moov, "mov", 24 + 108},
      {"ftyp of 20 bytes", ftyp("isom", 20), "mp4", 20},
      {"ftyp of 16 bytes", ftyp("isom", 16) + moov, nullptr, 0},
      {"ftyp of 22 bytes", ftyp("isom", 22) + moov, nullptr, 0},
      {"ftyp of 260 bytes", ftyp("isom", 260) + moov, nullptr, 0},
      {"ftyp with a 64-bit size", atom64("ftyp", text_bytes("isom") + filler(12)), nullptr, 0},
      {"pnot of 20 bytes", atom("pnot", filler(12)) + moov, "mov", 20},
      {"pnot of 24 bytes", atom("pnot", filler(16)) + moov, nullptr, 0},
      {"wide of 8 bytes", atom("wide") + atom("mdat", filler(40)), "mov", 8},
      {"wide of 16 bytes", atom("wide", filler(8)) + moov, nullptr, 0},
      {"moov of 16 MiB", atom_header(16777216, "moov"), "mov", 16777216},
      {"moov over 16 MiB", atom_header(16777217, "moov"), nullptr, 0},
      {"mdat", atom("mdat", filler(100)), "mov", 108},
      {"mdat with a 64-bit size", atom64("mdat", filler(84)), "mov", 100},
      {"free then mdat", atom("free", filler(20)) + atom("mdat", filler(10)), "mov", 28 + 18},
      {"skip then moov", atom("skip") + moov, "mov", 8 + 108},
      {"free of 4 bytes", atom_header(4, "free") + moov, nullptr, 0},
      {"mdat of a bare 64-bit header", atom64("mdat", {}) + moov, "mov", 16},
      {"only free atoms", [] {
         bytes b;
         for (int k = 0; k < 65536 / 8; k++)
           b = b + atom("free");
         return b;
       }(),
       nullptr, 0},
      {"free atom ending past 4 GiB", atom("free", filler(8)) + atom_header(0xFFFFFFF0u, "skip"), nullptr, 0},
      {"markup naming an .mdat file", text_bytes("der.mdat\" anim=\"1\" />"), nullptr, 0},
      {"other text before mdat", text_bytes("per.mdat\" anim=\"1\" />"), "mov", 0x7065722E},
      {"JPEG 2000", atom("jP  ", {0x0D, 0x0A, 0x87, 0x0A}) + ftyp("jp2 ", 20), "jp2", 0},
  };
  for (const auto &c : cases) {
    carve_record_t rec{};
    const int accepted = check(c.block, &rec, 512);
    ASSERT_EQ(accepted, c.extension != nullptr ? 1 : 0) << c.what;
    if (accepted == 0)
      continue;
    EXPECT_STREQ(rec.extension, c.extension) << c.what;
    EXPECT_EQ(rec.expected_size, c.expected_size) << c.what;
    // JPEG 2000 is taken as a whole: no walk, no length.
    EXPECT_EQ(rec.data_check, std::strcmp(c.extension, "jp2") == 0 ? nullptr : data_check_mov) << c.what;
    EXPECT_EQ(rec.blocksize, 512u) << c.what;
  }
}

TEST(MovHeader, SixtyFourBitSizeBelowSixteenIsRefused) {
  // The 64-bit form with a size that cannot even hold its header.
  bytes b = atom_header(1, "mdat") + bytes{0, 0, 0, 0, 0, 0, 0, 15} + filler(64);
  carve_record_t rec{};
  EXPECT_EQ(check(b, &rec), 0);
  b[15] = 16;
  EXPECT_EQ(check(b, &rec), 1);
  EXPECT_EQ(rec.expected_size, 16u);
}

TEST(MovHeader, BlockSizeBelowSixteenGetsNoWalk) {
  carve_record_t rec{};
  ASSERT_EQ(check(ftyp("isom") + atom("moov", filler(8)), &rec, 8), 1);
  EXPECT_STREQ(rec.extension, "mp4");
  EXPECT_EQ(rec.expected_size, 0u);
  EXPECT_EQ(rec.data_check, nullptr);
}

TEST(MovHeader, AtomOfTheMovieBeingCarved) {
  struct current_case {
    const char *what;
    const format_descriptor_t *current_format;
    uint64_t expected_size; // the carved movie's next atom
    unsigned blocksize;
    bytes block;
    int accepted;
  };
  const bytes mdat = atom("mdat", filler(100));
  const bytes mp4 = ftyp("isom") + mdat;
  const current_case cases[] = {
      {"its next atom starts here", &format_mov, 4096, 512, mdat, 0},
      {"its next atom starts elsewhere", &format_mov, 5000, 512, mdat, 1},
      {"a new ftyp where its next atom starts", &format_mov, 4096, 512, mp4, 1},
      {"block size below 16", &format_mov, 5000, 8, mdat, 0},
      {"another format being carved", &format_riff, 4096, 512, mdat, 1},
  };
  for (const auto &c : cases) {
    format_stats_t st = {0, 0, c.current_format};
    carve_record_t current{};
    current.stats = &st;
    current.size = 4096;
    current.expected_size = c.expected_size;
    carve_record_t rec{};
    EXPECT_EQ(check(c.block, &rec, c.blocksize, &current), c.accepted) << c.what;
  }
}

TEST(MovWalk, MdatWithSixtyFourBitSize) {
  // The 16-byte header of the mdat straddles the first block boundary at 512 bytes.
  const bytes head = ftyp("isom") + atom("free", filler(512 - 12 - 24 - 8));
  ASSERT_EQ(head.size(), 500u);
  const bytes movie = head + atom64("mdat", filler(3000)) + atom("moov", filler(700));
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_mov, movie, {.blocksize = bs});
    EXPECT_EQ(o.extension, "mp4");
    EXPECT_EQ(o.length, movie.size()) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
}

TEST(MovWalk, UnknownAtomEndsTheMovieWithALogLine) {
  const bytes movie = ftyp("isom") + atom("moov", filler(992)) + atom("abcd", filler(3000));
  for (unsigned bs : {512u, 4096u}) {
    log_capture log(LOG_WARNING);
    const handler_outcome o = run_handler(format_mov, movie, {.blocksize = bs});
    EXPECT_EQ(o.length, 1024u) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
    EXPECT_EQ(log.text(), "file_mov.c: unknown atom 0x61626364 at 1024\n") << bs;
  }
}

TEST(MovWalk, EveryTopLevelTypeTheWalkKnows) {
  bytes movie = ftyp("qt  ", 20);
  for (const char *type : {"cmov", "cmvd", "dcom", "free", "ftyp", "jp2h", "mdia", "moov", "PICT", "pnot", "skip",
                           "stbl", "trak", "uuid", "wide", "mdat"})
    movie = movie + atom(type, filler(300));
  log_capture log(LOG_WARNING);
  const handler_outcome o = run_handler(format_mov, movie, {.blocksize = 512});
  EXPECT_EQ(o.length, movie.size());
  EXPECT_EQ(o.end, END_STOP);
  EXPECT_EQ(log.text(), "");
  // A nested type at the top level ("udta" lives inside moov) is not one of them.
  const handler_outcome nested = run_handler(format_mov, movie + atom("udta", filler(8)), {.blocksize = 512});
  EXPECT_EQ(nested.length, movie.size());
}

TEST(MovWalk, OwnAtomAtABlockStartDoesNotCutTheMovie) {
  // The mdat ends exactly at 1024, so moov starts a block: the walk's cursor is there and the
  // header check leaves it to the movie.
  const bytes movie = ftyp("qt  ", 20) + atom("wide") + atom("mdat", filler(1024 - 28 - 8)) +
                      atom("moov", filler(600));
  ASSERT_EQ(std::memcmp(movie.data() + 1024 + 4, "moov", 4), 0);
  const handler_outcome o = run_handler(format_mov, movie, {.blocksize = 512});
  EXPECT_EQ(o.length, movie.size());
  EXPECT_EQ(o.end, END_STOP);
  // The same atom inside the mdat data, away from the cursor, starts a new candidate.
  bytes data = filler(2000);
  const bytes inner = atom("moov", filler(100));
  std::copy(inner.begin(), inner.end(), data.begin() + 1024 - 36);
  const bytes hidden = ftyp("qt  ", 20) + atom("wide") + atom("mdat", data);
  const handler_outcome cut = run_handler(format_mov, hidden, {.blocksize = 512});
  EXPECT_EQ(cut.end, END_NEXT_HEADER);
  EXPECT_EQ(cut.next_header, 1024u);
}

TEST(MovPass, MoviesBackToBackInAnImage) {
  const bytes mp4 = load_sample("media/clip.mp4");
  const bytes mov = load_sample("media/clip.mov");
  const bytes gp = load_sample("media/clip.3gp");
  for (unsigned bs : {512u, 4096u}) {
    const uint64_t at_mov = (mp4.size() + bs - 1) / bs * bs;
    const uint64_t at_3gp = (at_mov + mov.size() + bs - 1) / bs * bs;
    bytes image(at_3gp + gp.size() + 8192, 0);
    std::copy(mp4.begin(), mp4.end(), image.begin());
    std::copy(mov.begin(), mov.end(), image.begin() + at_mov);
    std::copy(gp.begin(), gp.end(), image.begin() + at_3gp);
    const auto found = carve_image_bytes(image, bs, {&format_mov});
    ASSERT_EQ(found.size(), 3u) << bs;
    EXPECT_EQ(found[0].start, 0u);
    EXPECT_EQ(found[0].length, mp4.size());
    EXPECT_EQ(found[0].extension, "mp4");
    EXPECT_EQ(found[1].start, at_mov);
    EXPECT_EQ(found[1].length, mov.size());
    EXPECT_EQ(found[1].extension, "mov");
    EXPECT_EQ(found[2].start, at_3gp);
    EXPECT_EQ(found[2].length, gp.size());
    EXPECT_EQ(found[2].extension, "3gp");
  }
}

} // namespace
