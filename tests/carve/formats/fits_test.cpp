// FITS handler: the header cards give each unit's data size; the walk goes from unit to unit
// and ends the candidate after the last one.
#include <gtest/gtest.h>

#include <cstdio>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

bytes card(const std::string &text) {
  std::string c = text;
  c.resize(80, ' ');
  return bytes_of(c);
}
// Keyword, "= " and number fill 8 + 2 + 20 = 30 characters, so the value ends at offset 29, the
// column where the SIMPLE cards have their T.
bytes int_card(const char *keyword, long long value) {
  char line[81];
  std::snprintf(line, sizeof line, "%-8s= %20lld", keyword, value);
  return card(line);
}
// A header of the given cards and END, padded to 2880 bytes with spaces.
bytes header(const std::vector<bytes> &cards) {
  bytes h;
  for (const bytes &c : cards)
    h = h + c;
  h = h + card("END");
  // Rounds up to whole 2880-byte records: six cards take 480 bytes and become 2880, while an exact
  // multiple stays as it is.
  h.resize((h.size() + 2879) / 2880 * 2880, ' ');
  return h;
}
// Data is padded with zeros, not spaces, and n = 0 adds no record at all.
bytes data(size_t n) {
  bytes d(n, 0x11);
  d.resize((n + 2879) / 2880 * 2880, 0);
  return d;
}

// BITPIX 16 means two bytes per pixel: 60 x 50 gives 6000 bytes, padded to 8640, and 11520 with
// the header.
bytes primary(size_t w, size_t h) {
  return header({card("SIMPLE  =                    T"), int_card("BITPIX", 16), int_card("NAXIS", 2),
                 int_card("NAXIS1", (long long)w), int_card("NAXIS2", (long long)h)}) +
         data(2 * w * h);
}

// The heap counts as data through PCOUNT: 24 x 300 + 5000 = 12200 bytes, padded to 14400. A walk
// that left it out would stop too early.
bytes table_extension(size_t row, size_t rows, size_t heap) {
  return header({card("XTENSION= 'BINTABLE'"), int_card("BITPIX", 8), int_card("NAXIS", 2),
                 int_card("NAXIS1", (long long)row), int_card("NAXIS2", (long long)rows),
                 int_card("PCOUNT", (long long)heap), int_card("GCOUNT", 1)}) +
         data(row * rows + heap);
}

TEST(FitsWalk, LengthOfAllUnits) {
  struct file_case {
    const char *what;
    bytes file;
  };
  const file_case cases[] = {
      {"ImageMagick picture", load_sample("images/gradient.fits")},
      {"primary of 3000 pixels", primary(60, 50)},
      {"no data (NAXIS 0)", header({card("SIMPLE  =                    T"), int_card("BITPIX", 8), int_card("NAXIS", 0)})},
      {"primary and a binary table with a heap", primary(10, 10) + table_extension(24, 300, 5000)},
  };
  for (const auto &c : cases)
    for (unsigned bs : {512u, 4096u})
      for (int fill : {FILL_ZEROS, FILL_RANDOM}) {
        // The 11520-byte primary is 22.5 blocks of 512, so its exact length cannot come from
        // counting whole blocks.
        const handler_outcome o = run_handler(format_fits, c.file, {.blocksize = bs, .fill = fill});
        EXPECT_EQ(o.extension, "fits") << c.what;
        EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs;
        EXPECT_EQ(o.end, END_STOP) << c.what << " bs " << bs << " " << harness_end_name(o.end);
      }
}

TEST(FitsWalk, DamagedHeaders) {
  const bytes file = primary(60, 50);
  struct damage_case {
    const char *what;
    bytes file;
    int end;
    uint64_t length;
  };
  // Offset 80 is the second card, BITPIX. Offset 5 * 80 + 3 is the byte just after the word END,
  // so the padding of that card is checked too. With no complete unit the length is 0; with one,
  // the file ends there at 11520. The cut at 4096 leaves the header and 1216 of the 6000 data
  // bytes, and the candidate keeps what was there.
  const damage_case cases[] = {
      {"BITPIX 12", patched(file, 80, int_card("BITPIX", 12)), END_ERROR, 0},
      {"binary byte in a card", patched(file, 5 * 80 + 3, {0x01}), END_ERROR, 0},
      // A broken extension header after a complete unit: the file ends with that unit.
      {"broken extension", file + patched(table_extension(8, 8, 0), 80, int_card("BITPIX", 7)), END_STOP, file.size()},
      {"cut in the data", truncated(file, 4096), END_OUT_OF_DATA, 4096},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_fits, c.file, {.blocksize = 512, .fill_length = 0});
    EXPECT_EQ(o.end, c.end) << c.what << " " << harness_end_name(o.end);
    EXPECT_EQ(o.length, c.length) << c.what;
  }
}

TEST(FitsHeader, SimpleTrueThenBitpixAndNaxis) {
  const bytes file = primary(4, 4);
  struct header_case {
    const char *what;
    bytes file;
    bool accepted;
  };
  // The third case swaps the cards at 80 and 160, leaving both values valid, so the order alone
  // causes the refusal.
  const header_case cases[] = {
      {"as built", file, true},
      {"SIMPLE = F", patched(file, 29, {'F'}), false},
      {"NAXIS before BITPIX", patched(patched(file, 80, int_card("NAXIS", 2)), 160, int_card("BITPIX", 16)), false},
      {"random after the signature", bytes_of("SIMPLE  =") + bytes{0x9A, 0x03, 0x44, 0x7F} + bytes(300, 0x21), false},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_fits, c.file);
    // A refused candidate has an empty extension.
    EXPECT_EQ(o.extension, c.accepted ? "fits" : "") << c.what;
  }
}

} // namespace
