// Small JPEG and TIFF byte structures for the handler tests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "handler_harness.h"

// Copies by iterators, so zero bytes inside the string survive. A literal holding zeros must be
// passed as a std::string with an explicit length, or it ends at the first zero.
inline bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// FF marker, 16-bit length (counting itself), payload.
inline bytes segment(uint8_t marker, const bytes &payload) {
  // The two length bytes count but the marker does not: a 65-byte payload gives length 67 and 69
  // bytes in all. Only 16 bits are stored, so a payload may have at most 65533 bytes.
  const size_t n = payload.size() + 2;
  return bytes{0xFF, marker, (uint8_t)(n >> 8), (uint8_t)n} + payload;
}

inline bytes soi() { return {0xFF, 0xD8}; }
inline bytes eoi() { return {0xFF, 0xD9}; }
inline bytes app0_jfif() { return segment(0xE0, text_bytes(std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14))); }
inline bytes dqt() { return segment(0xDB, bytes{0x00} + bytes(64, 1)); }
// Height comes before width, both big-endian. Three components of 3 bytes follow, which gives the
// length field 8 + 3 * 3 = 17.
inline bytes frame(uint8_t marker, unsigned height, unsigned width) {
  return segment(marker, {8, (uint8_t)(height >> 8), (uint8_t)height, (uint8_t)(width >> 8), (uint8_t)width, 3, 1,
                          0x22, 0, 2, 0x11, 1, 3, 0x11, 1});
}
// One code of length 1 for symbol 0, the smallest table that is well formed. The high half of
// class_dest is the table class and the low half its destination; tests pass bad values for
// either.
inline bytes dht(uint8_t class_dest = 0x00) {
  bytes counts(16, 0);
  counts[0] = 1;
  return segment(0xC4, bytes{class_dest} + counts + bytes{0});
}
inline bytes sos() { return segment(0xDA, {3, 1, 0, 2, 0x11, 3, 0x11, 0, 0x3F, 0}); }

// A baseline picture: header segments, SOS, the entropy bytes and EOI.
inline bytes baseline(const bytes &entropy, unsigned height = 480, unsigned width = 640) {
  // The entropy bytes go in as they are, so any FF among them must already be followed by its
  // stuffed zero or a marker code. The part before them is 144 bytes.
  return soi() + app0_jfif() + dqt() + frame(0xC0, height, width) + dht() + sos() + entropy + eoi();
}

// Entropy-coded filler without any FF.
inline bytes entropy_fill(size_t n, uint8_t seed = 1) {
  bytes out(n);
  uint32_t x = seed;
  for (auto &b : out) {
    x = x * 1103515245u + 12345u;
    // The remainder of a division by 255 is at most 254, so FF cannot occur. The same seed gives
    // the same bytes on each run.
    b = (uint8_t)((x >> 16) % 0xFF);
  }
  return out;
}

// A TIFF structure with dates: IFD0 entries and, when exif is not empty, an Exif sub-IFD.
struct tiff_entry {
  uint16_t tag;
  std::string date; // 19 characters and a zero
};

inline bytes tiff_with_dates(bool le, const std::vector<tiff_entry> &ifd0, const std::vector<tiff_entry> &exif) {
  auto put16 = [&](bytes &b, size_t at, unsigned v) {
    b[at + (le ? 0 : 1)] = (uint8_t)v;
    b[at + (le ? 1 : 0)] = (uint8_t)(v >> 8);
  };
  auto put32 = [&](bytes &b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++)
      b[at + (le ? i : 3 - i)] = (uint8_t)(v >> (8 * i));
  };
  const size_t n0 = ifd0.size() + (exif.empty() ? 0 : 1);
  // An IFD is a 2-byte count, 12 bytes per entry and a 4-byte next pointer. With no IFD0 dates and
  // one Exif date, the link alone makes n0 = 1, exif_at = 26, strings_at = 44 and the total 64.
  const size_t ifd0_at = 8, exif_at = ifd0_at + 2 + 12 * n0 + 4;
  const size_t strings_at = exif_at + (exif.empty() ? 0 : 2 + 12 * exif.size() + 4);
  bytes b(strings_at + 20 * (ifd0.size() + exif.size()), 0);
  b[0] = b[1] = le ? 'I' : 'M';
  put16(b, 2, 42);
  put32(b, 4, (uint32_t)ifd0_at);
  // Shared by both write_ifd calls, so the Exif dates are placed after those of IFD0.
  size_t next_string = strings_at;
  auto write_ifd = [&](size_t at, const std::vector<tiff_entry> &entries, bool link_exif) {
    put16(b, at, (unsigned)(entries.size() + (link_exif ? 1 : 0)));
    size_t e = at + 2;
    if (link_exif) {
      put16(b, e, 0x8769);
      put16(b, e + 2, 4);
      put32(b, e + 4, 1);
      put32(b, e + 8, (uint32_t)exif_at);
      e += 12;
    }
    for (const auto &t : entries) {
      put16(b, e, t.tag);
      put16(b, e + 2, 2);
      put32(b, e + 4, 20);
      put32(b, e + 8, (uint32_t)next_string);
      // A date shorter than 20 characters leaves zeros behind it, which supplies the terminator
      // counted in the entry.
      for (size_t i = 0; i < t.date.size() && i < 20; i++)
        b[next_string + i] = (uint8_t)t.date[i];
      next_string += 20;
      e += 12;
    }
  };
  write_ifd(ifd0_at, ifd0, !exif.empty());
  if (!exif.empty())
    write_ifd(exif_at, exif, false);
  return b;
}

// APP1 Exif segment around a TIFF structure.
inline bytes app1_exif(const bytes &tiff) {
  return segment(0xE1, text_bytes(std::string("Exif\0\0", 6)) + tiff);
}
