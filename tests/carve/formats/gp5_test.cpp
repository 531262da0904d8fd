// Members recognised by their signature and a few header fields, whose files run to the next
// recognised file: Guitar Pro 5, Parallels images, Gambit saves, Notes databases, Finale scores,
// Logic projects and songs, MarkFive images, NJStar documents, mail folder indexes.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

bytes hex(std::initializer_list<uint8_t> b) { return bytes(b); }

bytes gp5(const char *version) {
  bytes g = bytes{24} + bytes_of(std::string("FICHIER GUITAR PRO ") + version);
  g.resize(31, 0);
  return g + bytes(200, 0x01);
}

bytes parallels(uint32_t cluster_sectors, uint32_t entries, uint64_t sectors) {
  bytes h = bytes_of("WithoutFreeSpace") + hex({2, 0, 0, 0}) + bytes(44, 0);
  write_le32(h.data(), 28, cluster_sectors);
  write_le32(h.data(), 32, entries);
  write_le64(h.data(), 36, sectors);
  return h + bytes(200, 0);
}

TEST(SignatureMembers, ExtensionAndRefusal) {
  struct member_case {
    const char *what;
    const format_descriptor_t *format;
    bytes block;
    const char *extension; // nullptr: refused
  };
  const bytes tail(64, 0x20);
  const member_case cases[] = {
      {"Guitar Pro 5.00", &format_gp5, gp5("v5.00"), "gp5"},
      {"Guitar Pro 5.10", &format_gp5, gp5("v5.10"), "gp5"},
      {"Guitar Pro 5.x without digits", &format_gp5, gp5("v5.x "), nullptr},
      {"Parallels image", &format_hds, parallels(2048, 100, 204800), "hds"},
      {"Parallels image larger than its cluster table", &format_hds, parallels(2048, 100, 204801), nullptr},
      {"Parallels image with no cluster size", &format_hds, parallels(0, 100, 1000), nullptr},
      {"Gambit save", &format_gam, hex({0x47, 0x41, 0x50, 0x50, 0x07, 0x02}) + tail, "gam"},
      {"Gambit save, another revision", &format_gam, hex({0x47, 0x41, 0x50, 0x50, 0x07, 0x03}) + tail, nullptr},
      {"Notes database", &format_nsf, hex({0x1A, 0x00, 0x00, 0x04, 0x00, 0x00}) + tail, "nsf"},
      {"Finale score", &format_mus, bytes_of("ENIGMA BINARY FILE") + tail, "mus"},
      {"Logic project", &format_logic,
       hex({0xAB, 0xC0, 0x47, 0x13, 0x05, 0x17, 0x00, 0x15, 0x00, 0x04, 0x00, 0x24}) + tail, "logic"},
      {"Logic song", &format_lso,
       hex({0x13, 0x47, 0xC0, 0xAB, 0x17, 0x05, 0x15, 0x00, 0x03, 0x00, 0x24, 0x00, 0x24, 0x00}) + tail, "lso"},
      {"Logic song, one byte off", &format_lso,
       hex({0x13, 0x47, 0xC0, 0xAB, 0x17, 0x05, 0x15, 0x00, 0x03, 0x00, 0x24, 0x00, 0x25, 0x00}) + tail, nullptr},
      {"MarkFive image", &format_mk5, hex({0x36, 0xFF, 0xFF, 0xFF}) + tail, "mk5"},
      {"NJStar document", &format_njx, hex({0x04, 0x4E, 0x6A, 0x0F}) + tail, "njx"},
      {"mail folder index", &format_idx, bytes_of("RT60") + tail, "idx"},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.block);
    if (c.extension == nullptr) {
      EXPECT_EQ(o.end, END_REFUSED) << c.what;
      continue;
    }
    EXPECT_EQ(o.extension, c.extension) << c.what;
    EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    EXPECT_EQ(o.length, o.size) << c.what;
  }
}

} // namespace

namespace {

TEST(SignatureMembers, RandomBytesStartNoFile) {
  // 16 MiB of random bytes with every member of the audio/video group enabled: none of their header
  // checks may take a block for a file (the one-byte GSM signatures reach theirs for 1 block in 16).
  bytes image(16u << 20);
  uint64_t x = 0x9E3779B97F4A7C15ULL;
  for (size_t i = 0; i < image.size(); i += 8) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    for (int k = 0; k < 8; k++)
      image[i + k] = (uint8_t)(x >> (8 * k));
  }
  const std::vector<const format_descriptor_t *> group = {
      &format_flac, &format_flp, &format_flv, &format_gam, &format_gp5, &format_gsm,   &format_hds,
      &format_http, &format_idx, &format_ifo, &format_it,  &format_itu, &format_logic, &format_lso,
      &format_m2ts, &format_mid, &format_mk5, &format_mkv, &format_mlv, &format_mpg,   &format_mus,
      &format_mxf,  &format_njx, &format_nsf, &format_ogg};
  const std::vector<carved_candidate> found = carve_image_bytes(image, 512, group);
  EXPECT_TRUE(found.empty()) << found.size() << " candidates, the first " << found.front().name;
}

} // namespace
