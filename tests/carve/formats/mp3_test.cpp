// MP3 handler: frame lengths, the ID3v2 and frame-sync header checks with their refusals, and the
// frame walk over the tags that follow the audio (ID3v1, APE, Lyrics3, MusicMatch).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "carve/formats/file_mp3.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"
#include "jpeg_builder.h"

namespace {

bytes filler(size_t n, uint8_t v = 0x00) { return bytes(n, v); }

// A frame: header FF, version/layer byte (no CRC), bitrate/sample-rate/padding byte, a mode byte of
// 0xC4 (mono), then zero bytes up to length.
bytes frame_of(uint8_t b1, uint8_t b2, size_t length) {
  bytes f = {0xFF, b1, b2, 0xC4};
  f.resize(length, 0);
  return f;
}
// MPEG-1 Layer III, 128 kbit/s, 44100 Hz: 417 bytes, 418 with the padding bit.
bytes frame128(bool padded) { return frame_of(0xFB, padded ? 0x92 : 0x90, padded ? 418 : 417); }
bytes frames128(int n) {
  bytes b;
  for (int k = 0; k < n; k++)
    b = b + frame128(k % 3 != 0);
  return b;
}

// ID3v2 header: "ID3", version, revision, flags, synchsafe size.
bytes id3_header(uint8_t version, uint8_t revision, uint8_t flags, uint32_t size) {
  return bytes{'I', 'D', '3', version, revision, flags, (uint8_t)((size >> 21) & 0x7F), (uint8_t)((size >> 14) & 0x7F),
               (uint8_t)((size >> 7) & 0x7F), (uint8_t)(size & 0x7F)};
}
// An ID3v2.3 tag of the given declared size: a title frame, then zero padding.
bytes id3v23_tag(uint32_t size) {
  bytes body = text_bytes("TIT2") + bytes{0, 0, 0, 5, 0, 0, 0} + text_bytes("Tone");
  body.resize(size, 0);
  return id3_header(3, 0, 0, size) + body;
}

bytes id3v1_tag() {
  bytes t = text_bytes("TAGTone");
  t.resize(128, 0);
  return t;
}
// An APEv2 tag with header and footer; the size counts the items and the footer.
bytes ape_tag() {
  const bytes item = le32(4) + le32(0) + text_bytes("Gain") + bytes{0} + text_bytes("+1.0");
  const uint32_t size = (uint32_t)item.size() + 32;
  auto block = [&](uint32_t flags) {
    return text_bytes("APETAGEX") + le32(2000) + le32(size) + le32(1) + le32(flags) + filler(8);
  };
  return block(0xA0000000u) + item + block(0x80000000u);
}
// Lyrics3 v2: "LYRICSBEGIN", fields (3-letter id, 5-digit length, text), the 6-digit size of all
// that, "LYRICS200". Version 1: "LYRICSBEGIN", the text, "LYRICSEND".
bytes lyrics3_v2(size_t text) {
  const bytes lyrics = text_bytes("LYR") + text_bytes(std::to_string(100000 + text).substr(1)) + bytes(text, 'a');
  const bytes fields = text_bytes("IND00003110") + lyrics;
  char size[7];
  std::snprintf(size, sizeof(size), "%06zu", fields.size() + 11);
  return text_bytes("LYRICSBEGIN") + fields + text_bytes(size) + text_bytes("LYRICS200");
}
bytes lyrics3_v1(size_t text) { return text_bytes("LYRICSBEGIN") + bytes(text, 'a') + text_bytes("LYRICSEND"); }

// A MusicMatch tag starting at file offset `at`, with its 256-byte header, a 100-byte picture, the
// version section, 7868 bytes of metadata, the section offsets and the footer.
bytes musicmatch_tag(uint32_t at, bool with_header = true, uint32_t image_offset_shift = 0) {
  bytes header = text_bytes("18273645") + filler(2) + text_bytes("3.00");
  header.resize(256, ' ');
  bytes version = text_bytes("18273645") + filler(2) + text_bytes("3.00") + filler(6) + text_bytes("18273645") +
                  filler(2) + text_bytes("3.05");
  version.resize(256, ' ');
  const uint32_t image_ext = at + (with_header ? 256 : 0) + image_offset_shift;
  const uint32_t image = image_ext + 4, unused = image + 4 + 100, version_at = unused + 4, meta = version_at + 256;
  bytes footer = text_bytes("Brava Software Inc.");
  footer.resize(32, ' ');
  footer = footer + text_bytes("3.00");
  footer.resize(48, ' ');
  return (with_header ? header : bytes{}) + text_bytes("jpg ") + le32(100) + filler(100, 0xAB) + filler(4) +
         version + filler(7868, ' ') + le32(image_ext) + le32(image) + le32(unused) + le32(version_at) + le32(meta) +
         footer;
}

int check(const bytes &b, carve_record_t *out, unsigned blocksize = 512, const carve_record_t *current = nullptr) {
  header_view v(b);
  carve_record_t none{};
  carve_record_t rec{};
  rec.blocksize = blocksize;
  const header_check_fn fn = b[0] == 'I' ? header_check_id3 : header_check_mp3;
  const int r = fn(v.p(), v.size(), 0, current != nullptr ? current : &none, &rec);
  *out = rec;
  return r;
}

TEST(Mp3Frames, FrameLength) {
  struct length_case {
    const char *what;
    uint8_t b1, b2;
    unsigned length;
  };
  const length_case cases[] = {
      {"MPEG-1 III 128k 44100", 0xFB, 0x90, 417},
      {"MPEG-1 III 128k 44100 padded", 0xFB, 0x92, 418},
      {"MPEG-1 III 320k 48000", 0xFA, 0xE4, 960},
      {"MPEG-1 III 32k 32000", 0xFB, 0x18, 144},
      {"MPEG-2 III 64k 22050", 0xF3, 0x80, 208},
      {"MPEG-2 III 160k 24000", 0xF3, 0xE4, 480},
      {"MPEG-2.5 III 8k 8000", 0xE3, 0x18, 72},
      {"MPEG-2.5 III 32k 8000 padded", 0xE3, 0x4A, 289},
      {"MPEG-1 II 384k 48000", 0xFD, 0xE4, 1152},
      {"MPEG-2 II 160k 16000", 0xF5, 0xE8, 1440},
      {"Layer I", 0xFF, 0x90, 0},
      {"reserved layer", 0xF9, 0x90, 0},
      {"reserved version", 0xEB, 0x90, 0},
      {"free-format bitrate", 0xFB, 0x00, 0},
      {"bitrate index 15", 0xFB, 0xF0, 0},
      {"reserved sample rate", 0xFB, 0x9C, 0},
  };
  for (const auto &c : cases) {
    const uint8_t h[4] = {0xFF, c.b1, c.b2, 0xC4};
    EXPECT_EQ(mpeg_frame_length(h), c.length) << c.what;
  }
  const uint8_t not_ff[4] = {0xFE, 0xFB, 0x90, 0xC4};
  EXPECT_EQ(mpeg_frame_length(not_ff), 0u);
}

TEST(Mp3Samples, ExactLengthAtBothBlockSizes) {
  const char *const paths[] = {
      "media/plain.mp3",  // bare frames, 128 kbit/s, 44100 Hz
      "media/id3v23.mp3", // ID3v2.3 tag, MPEG-2.5 frames
      "media/id3v24.mp3", // ID3v2.4 tag
      "media/id3v1.mp3",  // ID3v1 tag at the end
      "media/ape.mp3",    // APE tag at the end
  };
  for (const char *path : paths) {
    const bytes sample = load_sample(path);
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_mp3, sample, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "mp3") << path;
        EXPECT_EQ(o.length, sample.size()) << path << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << path << " " << bs << " " << harness_end_name(o.end);
        EXPECT_EQ(o.min_size, 287u) << path;
      }
  }
}

TEST(Mp3Samples, TruncatedAndDamaged) {
  const bytes mp3 = load_sample("media/plain.mp3"); // frames at 0, 417, 835, 1253, 1671, 2089, 2507 ...
  struct damage_case {
    const char *what;
    bytes file;
    uint64_t length;
  };
  const damage_case cases[] = {
      {"cut inside the frame at 1671", truncated(mp3, 2000), 2089},
      {"cut at a frame boundary", truncated(mp3, 2507), 2507},
      {"bad bitrate at 2507", patched(mp3, 2507 + 2, {0xF0}), 2507},
      {"Layer I header at 2925", patched(mp3, 2925 + 1, {0xFF}), 2925},
      {"lost sync at 3343", patched(mp3, 3343, {0x00}), 3343},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_mp3, c.file, {.blocksize = bs});
      EXPECT_EQ(o.length, c.length) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs;
    }
}

TEST(Mp3Header, FrameRunStartsAFile) {
  const bytes plain = load_sample("media/plain.mp3");
  struct run_case {
    const char *what;
    bytes block;
    uint64_t expected_size; // 0: refused
  };
  const run_case cases[] = {
      // Frames walked while they start in the first 2048 bytes: 0, 417, 835, 1253, 1671.
      {"the real sample", plain, 2089},
      {"two frames of 418 and 417 bytes", frame128(true) + frame128(false), 835},
      {"one frame", frame128(true), 0},
      {"one frame, then text", frame128(true) + text_bytes("not a frame"), 0},
      {"one frame, then Layer I", frame128(true) + frame_of(0xFF, 0x90, 384), 0},
      {"the first of the sample alone", truncated(plain, 417), 0},
      {"a Layer II frame second", frame128(false) + frame_of(0xFD, 0xE4, 1152), 417 + 1152},
      {"MPEG-2 Layer III", frame_of(0xF3, 0x80, 208) + frame_of(0xF3, 0x80, 208), 416},
      {"MPEG-2.5 Layer III with CRC", frame_of(0xE2, 0x18, 72) + frame_of(0xE2, 0x18, 72), 144},
      {"bad bitrate first", frame_of(0xFB, 0xF0, 417) + frame128(false), 0},
      {"MPEG-1 Layer II sync (not registered)", frame_of(0xFD, 0xE4, 1152) + frame_of(0xFD, 0xE4, 1152), 0},
  };
  for (const auto &c : cases) {
    carve_record_t rec{};
    const int accepted = check(c.block, &rec);
    ASSERT_EQ(accepted, c.expected_size != 0 ? 1 : 0) << c.what;
    if (accepted == 0)
      continue;
    EXPECT_STREQ(rec.extension, "mp3") << c.what;
    EXPECT_EQ(rec.expected_size, c.expected_size) << c.what;
    EXPECT_EQ(rec.min_size, 287u) << c.what;
    EXPECT_EQ(rec.data_check, data_check_mp3) << c.what;
  }
  carve_record_t rec{};
  ASSERT_EQ(check(frames128(2), &rec, 8), 1);
  EXPECT_EQ(rec.data_check, nullptr); // blocks below 16 bytes cannot hold a frame header read
}

TEST(Mp3Header, FrameRunInsideOtherFiles) {
  bytes repeated = frames128(3); // bytes 3-5 repeat bytes 0-2, as in a TIFF strip of equal pixels
  repeated[3] = 0xFF;
  repeated[4] = 0xFB;
  repeated[5] = 0x90;
  const bytes plain = frames128(3);
  struct current_case {
    const char *what;
    const format_descriptor_t *current_format;
    bytes block;
    int accepted;
  };
  const current_case cases[] = {
      {"inside an MP3", &format_mp3, plain, 0},
      {"inside a Matroska file", &format_mkv, plain, 0},
      {"inside a TIFF, repeated bytes", &format_tif, repeated, 0},
      {"inside a TIFF", &format_tif, plain, 1},
      {"inside a ZIP, repeated bytes", &format_zip, repeated, 1},
      {"inside a RIFF file", &format_riff, plain, 1},
  };
  for (const auto &c : cases) {
    format_stats_t st = {0, 0, c.current_format};
    carve_record_t current{};
    current.stats = &st;
    current.size = 8192;
    carve_record_t rec{};
    EXPECT_EQ(check(c.block, &rec, 512, &current), c.accepted) << c.what;
  }
  // An ID3 tag is a new file whatever is being carved.
  format_stats_t st = {0, 0, &format_mp3};
  carve_record_t current{};
  current.stats = &st;
  carve_record_t rec{};
  EXPECT_EQ(check(id3v23_tag(100) + plain, &rec, 512, &current), 1);
}

TEST(Mp3Header, Id3TagSize) {
  struct id3_case {
    const char *what;
    bytes header;
    uint64_t expected_size; // 0: refused
  };
  const id3_case cases[] = {
      {"v2.3, synchsafe 00 00 02 01", id3_header(3, 0, 0, 257), 267},
      {"v2.2", id3_header(2, 0, 0, 257), 267},
      {"v2.4", id3_header(4, 0, 0, 257), 267},
      {"v2.4 with a footer", id3_header(4, 0, 0x10, 257), 277},
      {"v2.3 with flag 0x10 (no footer in 2.3)", id3_header(3, 0, 0x10, 257), 267},
      {"largest size", id3_header(3, 0, 0, 0x0FFFFFFF), 0x0FFFFFFFu + 10},
      {"v2.5", id3_header(5, 0, 0, 257), 0},
      {"v2.1", id3_header(1, 0, 0, 257), 0},
      {"revision 1", id3_header(3, 1, 0, 257), 0},
  };
  for (const auto &c : cases) {
    carve_record_t rec{};
    const int accepted = check(c.header + filler(64), &rec);
    ASSERT_EQ(accepted, c.expected_size != 0 ? 1 : 0) << c.what;
    if (accepted == 0)
      continue;
    EXPECT_STREQ(rec.extension, "mp3") << c.what;
    EXPECT_EQ(rec.expected_size, c.expected_size) << c.what;
    EXPECT_EQ(rec.min_size, 287u) << c.what;
    EXPECT_EQ(rec.data_check, data_check_id3) << c.what;
  }
}

TEST(Mp3Walk, Id3PaddingBeforeTheFrames) {
  const bytes frames = frames128(6);
  struct padding_case {
    const char *what;
    bytes file;
  };
  const padding_case cases[] = {
      // Padding inside the declared size: the frames start at 267.
      {"tag of 257 bytes", id3v23_tag(257) + frames},
      // More zeros after the declared size are skipped too.
      {"zeros after the tag", id3v23_tag(257) + filler(700) + frames},
      {"tag larger than a block", id3v23_tag(5000) + frames},
      // v2.4 footer: "3DI" and the header's fields, 10 bytes after the tag.
      {"v2.4 tag with a footer",
       id3_header(4, 0, 0x10, 100) + filler(100) + bytes{'3', 'D', 'I', 4, 0, 0x10, 0, 0, 0, 100} + frames},
      // The first frame starts exactly at a block: the frame sync there belongs to this file.
      {"first frame at 512", id3v23_tag(502) + frames},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_mp3, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.length, c.file.size()) << c.what << " " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
      }
}

TEST(Mp3Walk, TagsAfterTheFrames) {
  const bytes frames = frames128(8);
  const uint32_t end = (uint32_t)frames.size();
  struct tag_case {
    const char *what;
    bytes tail;
    uint64_t known; // bytes of the tail that belong to the file
    uint64_t fill = 65536;
  };
  const bytes mm = musicmatch_tag(end);
  const bytes lyr2 = lyrics3_v2(300);
  const bytes lyr1 = lyrics3_v1(4500);
  const bytes ape = ape_tag();
  const tag_case cases[] = {
      {"nothing", {}, 0},
      {"ID3v1", id3v1_tag(), 128},
      {"APE and ID3v1", ape + id3v1_tag(), ape.size() + 128},
      {"Lyrics3 v2 and ID3v1", lyr2 + id3v1_tag(), lyr2.size() + 128},
      {"Lyrics3 v1 of 4500 bytes and ID3v1", lyr1 + id3v1_tag(), lyr1.size() + 128},
      {"Lyrics3 with no end", text_bytes("LYRICSBEGIN") + bytes(6000, 'a'), 0},
      {"Lyrics3 v2 end past 4096 bytes", lyrics3_v2(4200), 0},
      {"Lyrics3 v1 end past 5100 bytes", lyrics3_v1(5200), 0},
      {"MusicMatch and ID3v1", mm + id3v1_tag(), mm.size() + 128},
      // The footer is looked for up to 1 MiB after the header.
      {"MusicMatch whose offsets miss its header", musicmatch_tag(end, true, 4) + id3v1_tag(), 0, 1100000},
      {"MusicMatch without its header", musicmatch_tag(end, false) + id3v1_tag(), 0},
      {"frames after ID3v1", id3v1_tag() + frames128(2), 128 + 835},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u}) {
      const handler_outcome o = run_handler(format_mp3, frames + c.tail, {.blocksize = bs, .fill_length = c.fill});
      EXPECT_EQ(o.length, end + c.known) << c.what << " " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what << " " << bs << " " << harness_end_name(o.end);
    }
}

TEST(Mp3Pass, FilesBackToBackInAnImage) {
  // ape.mp3 begins with a frame in the block that follows the end of id3v23.mp3: the walk of the
  // first file has to end before that block's header search, which refuses frames inside an MP3.
  const std::vector<bytes> files = {load_sample("media/plain.mp3"), load_sample("media/id3v23.mp3"),
                                    load_sample("media/ape.mp3"), load_sample("media/id3v1.mp3"),
                                    load_sample("media/id3v24.mp3")};
  for (unsigned bs : {512u, 4096u}) {
    bytes image;
    std::vector<uint64_t> starts;
    for (const bytes &f : files) {
      starts.push_back(image.size());
      image = image + f;
      image.resize((image.size() + bs - 1) / bs * bs, 0);
    }
    image.resize(image.size() + 8192, 0);
    const auto found = carve_image_bytes(image, bs, {&format_mp3});
    ASSERT_EQ(found.size(), files.size()) << bs;
    for (size_t k = 0; k < files.size(); k++) {
      EXPECT_EQ(found[k].start, starts[k]) << bs << " " << k;
      EXPECT_EQ(found[k].length, files[k].size()) << bs << " " << k;
      EXPECT_EQ(found[k].extension, "mp3") << bs << " " << k;
    }
  }
}

} // namespace
