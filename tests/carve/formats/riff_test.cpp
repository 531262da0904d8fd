// RIFF / RIFX handler: form types and their extensions, the length from the RIFF size, the walks
// over AVI extension chunks and over frame chunks after the RIFF chunk, and the JPEG frames inside
// an AVI that must not start pictures.
#include <gtest/gtest.h>

#include <cstring>

#include "carve/formats/file_jpg.h"
#include "carve/formats/file_riff.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"
#include "jpeg_builder.h"

namespace {

// Exactly four characters are taken, so short ids need their trailing space, as in "AVI " and "fmt
// ".
bytes fourcc(const char *t) { return text_bytes(std::string(t, 4)); }
// A chunk: four-character id, little-endian size of the data, the data.
bytes chunk(const char *id, const bytes &data) { return fourcc(id) + le32((uint32_t)data.size()) + data; }
bytes filler(size_t n, uint8_t v = 0x5A) { return bytes(n, v); }
// A RIFF header: "RIFF", the size field, the form type.
bytes riff_header(uint32_t size, const char *form) { return fourcc("RIFF") + le32(size) + fourcc(form); }

// Calls the header check directly, without the data walk, so that tests can read the fields it
// sets. The block size must be in the record before the call because the choice of walk depends on
// it. `out` is filled even when the header is refused, and `b` needs at least four bytes for the
// magic.
int check(const bytes &b, carve_record_t *out, unsigned blocksize = 512) {
  header_view v(b);
  carve_record_t none{};
  carve_record_t rec{};
  rec.blocksize = blocksize;
  // RIFF and RIFX have separate check functions, so the magic decides which one is called.
  const header_check_fn fn = std::memcmp(b.data(), "RIFX", 4) == 0 ? header_check_rifx : header_check_riff;
  const int r = fn(v.p(), v.size(), 0, &none, &rec);
  *out = rec;
  return r;
}

// An AVI whose RIFF chunk closes with an empty movie list, its frame chunks following it; the first
// frame's data starts at 512.
bytes avi_with_frames_after(const std::vector<bytes> &frames, const char *id = "00db") {
  // The RIFF chunk is 12 + (8 + 472) + (8 + 4) = 504 bytes, hence the size field 496. The first
  // frame's chunk header fills 504 to 511, which puts its data on a 512-byte block boundary. The
  // frames are not counted in the RIFF size.
  bytes avi = riff_header(496, "AVI ") + chunk("JUNK", filler(472)) + chunk("LIST", fourcc("movi"));
  for (const bytes &f : frames)
    avi = avi + chunk(id, f);
  return avi;
}

// The motion-JPEG AVI sample with its first frame moved to start a block (a bigger JUNK chunk) and,
// when asked, that frame's APP0 turned from JFIF into the AVI1 segment of motion-JPEG cameras.
bytes mjpeg_frame_at_block(bool avi1) {
  // These checks pin the sample's layout, since every offset below is fixed. They are EXPECT and
  // not ASSERT because a fatal assertion cannot be used in a function that returns a value.
  bytes avi = load_sample("media/mjpeg.avi");
  // JUNK chunk at 4684 with 1016 bytes, then LIST movi; the first frame's data is at 5728.
  EXPECT_EQ(std::memcmp(avi.data() + 4684, "JUNK", 4), 0);
  EXPECT_EQ(std::memcmp(avi.data() + 5720, "00dc", 4), 0);
  // 416 bytes. The target 6144 is 12 * 512 but no multiple of 4096, so the frame starts a block
  // only with the smaller block size.
  const uint32_t shift = 6144 - 5728;
  // 5708 is the end of the JUNK data (4684 + 8 + 1016). Inserting there lengthens that chunk and
  // moves the LIST header and all that follows it.
  avi.insert(avi.begin() + 5708, shift, 0);
  // Both enclosing sizes must grow with the insertion: JUNK to 1432, so that the next chunk is
  // still found behind it, and RIFF, so that the length from the header still matches the file.
  write_le32(avi.data(), 4688, 1016 + shift);
  write_le32(avi.data(), 4, read_le32(avi.data(), 4) + shift);
  EXPECT_EQ(std::memcmp(avi.data() + 6144, "\xFF\xD8\xFF\xE0\x00\x10JFIF", 10), 0);
  // Six bytes from the identifier on are replaced: "JFIF", its zero and the first version byte.
  // The segment's length field stays 16, so the rest of the JPEG keeps its place.
  if (avi1)
    std::memcpy(avi.data() + 6144 + 6, "AVI1\0\0", 6);
  return avi;
}

TEST(RiffSamples, ExactLengthAtBothBlockSizes) {
  struct sample_case {
    const char *path;
    const char *extension;
  };
  const sample_case cases[] = {
      {"media/mjpeg.avi", "avi"},
      {"media/mpeg4.avi", "avi"},
      {"media/tone.wav", "wav"},
  };
  for (const auto &c : cases) {
    const bytes sample = load_sample(c.path);
    // Neither the block size nor the bytes after the file may change the length, so each sample
    // runs through all four combinations.
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_riff, sample, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.path;
        EXPECT_EQ(o.length, sample.size()) << c.path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.path << " " << bs << " " << harness_end_name(o.end);
      }
  }
}

TEST(RiffSamples, LengthComesFromTheRiffSize) {
  const bytes avi = load_sample("media/mpeg4.avi");
  const bytes wav = load_sample("media/tone.wav");
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  // The expected length is the size field plus 8 whatever the data say: 3992 gives 4000 and 20000
  // gives 20008. The cut files still report the full length of the intact sample.
  const damage_case cases[] = {
      {"AVI cut short", truncated(avi, 6000), avi.size()},
      {"WAVE cut short", truncated(wav, 1000), wav.size()},
      {"AVI size field too small", patched(avi, 4, le32(3992)), 4000},
      {"WAVE size field too large", patched(wav, 4, le32(20000)), 20008},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_riff, c.file, {.blocksize = bs});
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
}

TEST(RiffHeader, FormTypes) {
  struct form_case {
    const char *what;
    bytes block;
    const char *extension; // nullptr: refused
    uint64_t expected_size;
    // Compared as a function pointer: it shows which walk the header check picked, without running
    // it.
    data_check_fn data_check;
  };
  // Most blocks are far shorter than the size they declare; the header check accepts a size
  // without seeing that much data.
  const bytes body = filler(64);
  // The expected size is normally the field plus 8. Forms without an extension of their own fall
  // back to "avi" with the plain size check if they consist of capitals or digits; a lower-case
  // letter or a dash refuses the header. RIFX is accepted here for "Egg!" only, and gets a length
  // but no data check.
  const form_case cases[] = {
      {"WAVE", riff_header(1000, "WAVE") + body, "wav", 1008, data_check_size},
      {"RMP3", riff_header(1000, "RMP3") + body, "wav", 1008, data_check_size},
      {"CDDA", riff_header(36, "CDDA") + body, "cda", 44, data_check_size},
      {"CDR9", riff_header(1000, "CDR9") + body, "cdr", 1008, data_check_size},
      {"CDRX", riff_header(1000, "CDRX") + body, "cdr", 1008, data_check_size},
      {"lower-case cdr6", riff_header(1000, "cdr6") + body, nullptr, 0, nullptr},
      {"RMID", riff_header(1000, "RMID") + body, "mid", 1008, data_check_size},
      {"IDF LIST", riff_header(1000, "IDF ") + fourcc("LIST") + body, "idf", 1008, data_check_size},
      {"IDF without LIST", riff_header(1000, "IDF ") + body, "avi", 1008, data_check_size},
      {"QLCM", riff_header(1000, "QLCM") + body, "qcp", 1008, data_check_size},
      {"MDLX", riff_header(1000, "MDLX") + body, "mdl", 1008, data_check_size},
      {"AGNX", riff_header(1000, "AGNX") + body, "agn", 1008, data_check_size},
      {"another form", riff_header(1000, "WEBP") + body, "avi", 1008, data_check_size},
      {"unknown form ending in a digit", riff_header(1000, "XYZ1") + body, "avi", 1008, data_check_size},
      {"form ending in a dash", riff_header(1000, "XYZ-") + body, nullptr, 0, nullptr},
      {"lower-case form", riff_header(1000, "wave") + body, nullptr, 0, nullptr},
      {"size 4, the smallest", riff_header(4, "WAVE") + body, "wav", 12, data_check_size},
      {"size 3", riff_header(3, "WAVE") + body, nullptr, 0, nullptr},
      {"ACON", riff_header(12, "ACON") + body, "ani", 20, data_check_size},
      {"ACON below 12", riff_header(11, "ACON") + body, nullptr, 0, nullptr},
      // These project files store the size big-endian and count 12 bytes more.
      {"NUND", fourcc("RIFF") + be32(5000) + fourcc("NUND") + body, "cpr", 5012, data_check_size},
      {"AVI", riff_header(1000, "AVI ") + body, "avi", 1008, data_check_avix},
      {"RIFX Egg!", fourcc("RIFX") + be32(3000) + fourcc("Egg!") + body, "aep", 3008, nullptr},
      {"RIFX WAVE", fourcc("RIFX") + be32(3000) + fourcc("WAVE") + body, nullptr, 0, nullptr},
  };
  for (const auto &c : cases) {
    carve_record_t rec{};
    const int accepted = check(c.block, &rec);
    // Fatal, because the fields compared below mean nothing if the header was wrongly refused.
    ASSERT_EQ(accepted, c.extension != nullptr ? 1 : 0) << c.what;
    if (accepted == 0)
      continue;
    EXPECT_STREQ(rec.extension, c.extension) << c.what;
    EXPECT_EQ(rec.expected_size, c.expected_size) << c.what;
    EXPECT_EQ(rec.data_check, c.data_check) << c.what;
  }
}

TEST(RiffHeader, AviWalkNeedsItsHeaderInOneBlock) {
  const bytes plain = riff_header(1000, "AVI ") + filler(64);
  const bytes frames_after = avi_with_frames_after({filler(100)});
  struct block_case {
    bytes avi;
    unsigned blocksize;
    uint64_t expected_size;
    data_check_fn data_check;
  };
  // The extension walk reads a 12-byte RIFF header and the frame walk an 8-byte chunk header, so
  // these are their smallest blocks. Below them the AVI is still accepted, but with no expected
  // size and no data check.
  const block_case cases[] = {
      {plain, 12, 1008, data_check_avix},
      {plain, 8, 0, nullptr},
      {frames_after, 8, 504, data_check_avi_frames},
      {frames_after, 4, 0, nullptr},
      // Only frame chunks ("##db") after the empty movie list call for the frame walk.
      {avi_with_frames_after({filler(100)}, "01wb"), 512, 504, data_check_avix},
  };
  for (const auto &c : cases) {
    carve_record_t rec{};
    ASSERT_EQ(check(c.avi, &rec, c.blocksize), 1);
    EXPECT_STREQ(rec.extension, "avi");
    EXPECT_EQ(rec.expected_size, c.expected_size) << c.blocksize;
    EXPECT_EQ(rec.data_check, c.data_check) << c.blocksize;
  }
}

TEST(RiffWalk, WaveLengthIsRiffSizePlusEight) {
  const uint32_t n = 1000;
  // RIFF size 44 + n: header, fmt chunk, an empty fact chunk, the data chunk.
  const bytes fmt = le32(0x00010001) + le32(8000) + le32(16000) + le32(0x00100002);
  // The size counts the form type (4), fmt (8 + 16), the empty fact chunk (8) and the data chunk
  // (8 + n), which makes 44 + n. The magic and the size field itself add the other 8.
  const bytes wav = riff_header(44 + n, "WAVE") + chunk("fmt ", fmt) + chunk("fact", {}) + chunk("data", filler(n));
  ASSERT_EQ(wav.size(), 52u + n);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_riff, wav, {.blocksize = bs, .fill = FILL_RANDOM});
    EXPECT_EQ(o.extension, "wav");
    EXPECT_EQ(o.length, 52u + n) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
}

TEST(RiffWalk, AvixChunksExtendALargeAvi) {
  // 12 bytes of header, 212 of LIST and filler up to 1000008, which is the size field plus 8. That
  // is no multiple of 512, so the extension's header starts inside a block.
  const bytes first = riff_header(1000000, "AVI ") + chunk("LIST", fourcc("hdrl") + filler(200)) +
                      filler(1000008 - 12 - 212);
  ASSERT_EQ(first.size(), 1000008u);
  // 12 + 4988 = 5000 bytes, so each extension adds 5000 to the length.
  const bytes avix = riff_header(4992, "AVIX") + filler(4988);
  // A complete RIFF chunk whose form is not AVIX: the walk must stop in front of it and leave its
  // 1008 bytes out.
  const bytes wave = riff_header(1000, "WAVE") + filler(996);
  struct avix_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const avix_case cases[] = {
      {"no extension", first, 1000008},
      {"one extension", first + avix, 1005008},
      {"two extensions", first + avix + avix, 1010008},
      {"a RIFF of another form after the extension", first + avix + wave, 1005008},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_riff, c.file, {.blocksize = bs, .fill = FILL_RANDOM});
      EXPECT_EQ(o.extension, "avi") << c.what;
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
}

TEST(RiffWalk, FrameChunksAfterTheRiffChunk) {
  const bytes frame = baseline(entropy_fill(2000));
  const bytes avi = avi_with_frames_after({frame, frame, frame});
  // The 504 bytes of the RIFF chunk, then for each frame an 8-byte chunk header and its data. The
  // size field covers only the first part, so the rest has to come from the frame walk.
  const uint64_t length = 504 + 3 * (8 + frame.size());
  ASSERT_EQ(avi.size(), length);
  for (unsigned bs : {512u, 4096u}) {
    const handler_outcome o = run_handler(format_riff, avi, {.blocksize = bs});
    EXPECT_EQ(o.length, length) << bs;
    EXPECT_EQ(o.end, END_STOP) << bs;
  }
  // A frame chunk that is not a "##db" one ends the walk.
  const bytes other = avi + chunk("01wb", filler(100));
  // The audio chunk adds 108 bytes to the file and none to the length.
  EXPECT_EQ(run_handler(format_riff, other, {.blocksize = 512}).length, length);
}

TEST(RiffJpeg, MotionJpegFrameInsideAnAviStartsNoPicture) {
  struct frame_case {
    const char *what;
    bytes avi;
    int end;
    uint64_t next_header;
  };
  const bytes frame = baseline(entropy_fill(2000));
  // The first two cases differ only in the APP0 identifier, so that alone decides whether the
  // frame at 6144 starts a new file. In the last one the JFIF frame also starts a block, at 512,
  // yet the AVI goes on to its end.
  const frame_case cases[] = {
      {"AVI1 frame at a block start", mjpeg_frame_at_block(true), END_STOP, 0},
      // The writer's JFIF frames are ordinary pictures to the JPEG handler.
      {"JFIF frame at a block start", mjpeg_frame_at_block(false), END_NEXT_HEADER, 6144},
      // Behind an AVI followed by its frame chunks no picture starts at all.
      {"JFIF frame after the RIFF chunk", avi_with_frames_after({frame, frame}), END_STOP, 0},
  };
  for (const auto &c : cases) {
    const handler_outcome o =
        run_handler(format_riff, c.avi, {.blocksize = 512, .formats = {&format_riff, &format_jpg}});
    EXPECT_EQ(o.extension, "avi") << c.what;
    EXPECT_EQ(o.end, c.end) << c.what << " " << harness_end_name(o.end);
    // `next_header` counts only when the file was ended by another header; otherwise the whole AVI
    // must have been kept.
    if (c.end == END_STOP) {
      EXPECT_EQ(o.length, c.avi.size()) << c.what;
    } else {
      EXPECT_EQ(o.next_header, c.next_header) << c.what;
    }
  }
}

TEST(RiffPass, RiffFilesBackToBackInAnImage) {
  const std::vector<bytes> files = {load_sample("media/tone.wav"), load_sample("media/mpeg4.avi"),
                                    load_sample("media/mjpeg.avi")};
  const char *extensions[] = {"wav", "avi", "avi"};
  for (unsigned bs : {512u, 4096u}) {
    bytes image;
    std::vector<uint64_t> starts;
    for (const bytes &f : files) {
      starts.push_back(image.size());
      image = image + f;
      // Rounds up to whole blocks so that the next file starts on one: with 512-byte blocks, 1000
      // bytes become (1000 + 511) / 512 * 512 = 1024.
      image.resize((image.size() + bs - 1) / bs * bs, 0);
    }
    image.resize(image.size() + 8192, 0);
    // The JPEG and MP3 handlers compete for the same blocks, so a frame or sound data taken for a
    // file of its own would show up as an extra find.
    const auto found = carve_image_bytes(image, bs, {&format_riff, &format_jpg, &format_mp3});
    // Fatal, since the loop below indexes `found` by the number of input files.
    ASSERT_EQ(found.size(), files.size()) << bs;
    for (size_t k = 0; k < files.size(); k++) {
      // Starts are compared as well as lengths, so a file found at the wrong block cannot pass by
      // having the right size.
      EXPECT_EQ(found[k].start, starts[k]) << bs << " " << k;
      EXPECT_EQ(found[k].length, files[k].size()) << bs << " " << k;
      EXPECT_EQ(found[k].extension, extensions[k]) << bs << " " << k;
    }
  }
}

} // namespace
