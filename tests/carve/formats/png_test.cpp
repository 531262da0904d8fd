// PNG / MNG / JNG handler: the chunk walk to "IEND" ("MEND"), the first chunk type the header
// needs, and the PNG previews of OLE2 drawings that must not start pictures.
#include <gtest/gtest.h>

#include <zlib.h>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// A chunk with its length and a correct CRC over type and data.
bytes chunk(const char *type, const bytes &data) {
  const bytes body = bytes_of(std::string(type, 4)) + data;
  return be32((uint32_t)data.size()) + body + be32((uint32_t)crc32(0, body.data(), (uInt)body.size()));
}

const bytes png_sig = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const bytes mng_sig = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const bytes jng_sig = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// A PNG whose IDAT holds n bytes (not real image data: the walk does not decode).
bytes png_with_idat(size_t n) {
  return png_sig + chunk("IHDR", bytes(13, 1)) + chunk("IDAT", bytes(n, 0x07)) + chunk("IEND", {});
}

// An MNG with an "IEND" of an embedded picture before its own "MEND".
bytes small_mng() {
  return mng_sig + chunk("MHDR", bytes(28, 0)) + chunk("IHDR", bytes(13, 1)) + chunk("IDAT", bytes(900, 7)) +
         chunk("IEND", {}) + chunk("FRAM", bytes(3, 0)) + chunk("MEND", {});
}

bytes small_jng() {
  return jng_sig + chunk("JHDR", bytes(16, 0)) + chunk("JDAT", bytes(1500, 0xFF)) + chunk("IEND", {});
}

TEST(PngWalk, ExactLengthAtEveryBlockSize) {
  struct file_case {
    const char *what;
    bytes file;
    const char *extension;
  };
  const file_case cases[] = {
      {"ImageMagick noise picture", load_sample("images/noise.png"), "png"},
      {"ImageMagick gradient", load_sample("images/small.png"), "png"},
      {"built PNG", png_with_idat(3000), "png"},
      // An embedded picture's IEND does not end an MNG.
      {"built MNG", small_mng(), "mng"},
      {"built JNG", small_jng(), "jng"},
  };
  for (const auto &c : cases)
    // 8 and 13 put boundaries inside chunk headers.
    for (unsigned bs : {8u, 13u, 512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        const handler_outcome o = run_handler(format_png, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, c.extension) << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs << " fill " << fill;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << " " << harness_end_name(o.end);
      }
}

TEST(PngWalk, IendCrcInTheNextBlock) {
  // IDAT of 459 bytes puts the IEND header at 504-511 and its CRC at 512-515.
  const bytes png = png_with_idat(459);
  ASSERT_EQ(png.size(), 516u);
  const handler_outcome o = run_handler(format_png, png, {.blocksize = 512, .fill = FILL_RANDOM});
  EXPECT_EQ(o.length, 516u);
  EXPECT_EQ(o.size, 1024u);
  EXPECT_EQ(o.end, END_STOP);
}

TEST(PngWalk, BrokenOrCutChunks) {
  const bytes png = png_with_idat(3000);
  struct damage_case {
    const char *what;
    bytes file;
    unsigned blocksize;
    int end;
  };
  const damage_case cases[] = {
      {"IDAT type damaged", patched(png, 8 + 25 + 4, {'I', 'D', '4', 'T'}), 512, END_ERROR},
      // A length too large moves the walk into the picture data.
      {"IDAT length damaged", patched(png, 8 + 25, be32(1000)), 512, END_ERROR},
      {"length of 2^31", patched(png, 8 + 25, be32(0x80000000)), 512, END_ERROR},
      {"cut inside IDAT", truncated(png, 2000), 512, END_OUT_OF_DATA},
      // Below 8-byte blocks there is no walk: the candidate takes what there is.
      {"4-byte blocks", png, 4, END_OUT_OF_DATA},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_png, c.file, {.blocksize = c.blocksize, .fill_length = 0});
    EXPECT_EQ(o.extension, "png") << c.what;
    EXPECT_EQ(o.end, c.end) << c.what << " " << harness_end_name(o.end);
  }
}

TEST(PngHeader, FirstChunkTypeAndDrawingPreviews) {
  format_stats_t doc_stats{0, 0, &format_doc};
  carve_record_t drawing{};
  drawing.stats = &doc_stats;
  drawing.extension = "sld";
  carve_record_t part = drawing;
  part.extension = "sldprt";
  carve_record_t document = drawing;
  document.extension = "doc";
  const bytes png = png_with_idat(100);
  struct header_case {
    const char *what;
    bytes file;
    const carve_record_t *current;
    const char *extension; // "" refused
  };
  const header_case cases[] = {
      {"PNG", png, nullptr, "png"},
      {"first type with a digit", patched(png, 12, bytes_of("IHD1")), nullptr, ""},
      {"first type with a space", patched(png, 12, bytes_of("IHD ")), nullptr, ""},
      {"random after the signature", png_sig + bytes{0x12, 0x9A, 0x00, 0x3C, 0x81, 0x07, 0xFE, 0x44}, nullptr, ""},
      {"PNG inside an sld drawing", png, &drawing, ""},
      {"PNG inside an sldprt part", png, &part, ""},
      {"PNG inside a Word document", png, &document, "png"},
      {"MNG inside an sld drawing", small_mng(), &drawing, "mng"},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_png, c.file, {.current = c.current});
    EXPECT_EQ(o.extension, c.extension) << c.what;
  }
}

} // namespace
