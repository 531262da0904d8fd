// Stata data sets (releases 113 and 114, little-endian): the header rules that a three-byte
// signature needs, on a data set built from the published layout.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Pads s with zeros to exactly n bytes and cuts a longer string, so a string of n bytes or more
// would leave no closing zero.
bytes text_field(const std::string &s, size_t n) {
  bytes b = bytes_of(s);
  b.resize(n, 0);
  return b;
}

// One column: type up to 244 is a string of that many bytes, and 251 to 255 are the numeric types
// whose widths stata() works out.
struct variable {
  uint8_t type;
  std::string name;
  std::string format;
};

// A data set of the given release (0x71 or 0x72) with 4 observations.
bytes stata(uint8_t release, const std::vector<variable> &vars, const std::string &stamp = "17 May 2024 13:45") {
  const size_t format_length = release == 0x71 ? 12 : 49;
  const uint16_t n = (uint16_t)vars.size();
  // These ten bytes put the label at 10, the time stamp at 10 + 81 = 91 and the type list at 91 +
  // 18 = 109. The damage cases patch at those offsets, so a change here moves them all.
  bytes d = {release, 0x02, 0x01, 0x00, (uint8_t)n, (uint8_t)(n >> 8), 4, 0, 0, 0};
  d = d + text_field("Household survey", 81) + text_field(stamp, 18);
  for (const variable &v : vars)
    d.push_back(v.type);
  for (const variable &v : vars)
    d = d + text_field(v.name, 33);
  // Two bytes for each variable and one closing entry, all zero. For the four survey variables
  // that is 10 bytes, the 10 in the formats offset below.
  d = d + bytes(2 * (vars.size() + 1), 0);
  for (const variable &v : vars)
    d = d + text_field(v.format, format_length);
  for (size_t i = 0; i < vars.size(); i++)
    d = d + bytes(33, 0);
  d = d + bytes(5, 0); // no expansion fields
  unsigned width = 0;
  // The survey row is 8 + 1 + 12 + 4 = 25 bytes, so 100 bytes of data follow for the 4
  // observations declared in the header.
  for (const variable &v : vars)
    width += v.type <= 244 ? v.type : v.type == 251 ? 1 : v.type == 252 ? 2 : v.type == 255 ? 8 : 4;
  for (unsigned i = 0; i < 4 * width; i++)
    d.push_back((uint8_t)(i * 13));
  return d;
}

const std::vector<variable> survey = {
    {255, "income", "%10.0g"}, {251, "age", "%8.0g"}, {12, "region", "%12s"}, {253, "id", "%12.0g"}};

TEST(DtaHeader, AcceptsBothReleases) {
  struct accept_case {
    const char *what;
    bytes file;
    int64_t mtime;
  };
  const int64_t may17 = local_time_of(2024, 5, 17, 13, 45, 0);
  // An empty stamp or an unknown month costs only the date: the file is still accepted, with mtime
  // 0. Type 244 is the longest string type.
  const accept_case cases[] = {
      {"release 114", stata(0x72, survey), may17},
      {"release 113", stata(0x71, survey), may17},
      {"one-digit day", stata(0x72, survey, "7 May 2024 09:05"), local_time_of(2024, 5, 7, 9, 5, 0)},
      {"day padded with a space", stata(0x72, survey, " 7 Dec 1999 23:59"), local_time_of(1999, 12, 7, 23, 59, 0)},
      {"no time stamp", stata(0x72, survey, ""), 0},
      {"a month name it does not know", stata(0x72, survey, "17 Mai 2024 13:45"), 0},
      {"a single string variable", stata(0x72, {{244, "_note", "%244s"}}), may17},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_dta, c.file);
    EXPECT_EQ(o.extension, "dta") << c.what;
    EXPECT_EQ(o.mtime, c.mtime) << c.what;
    // Value labels end the file with no end marker: the candidate runs on.
    EXPECT_NE(o.end, END_STOP) << c.what;
  }
}

TEST(DtaHeader, RefusesDamagedHeaders) {
  const bytes file = stata(0x72, survey);
  const size_t types = 109;
  const size_t names = types + 4;
  // 113 + 132 + 10 = 255. Adding 49 reaches the second variable's format, which holds only for
  // release 0x72 with its 49-byte formats.
  const size_t formats = names + 33 * 4 + 10;
  std::mt19937 rng(3);
  bytes noise(2000);
  for (auto &b : noise)
    b = (uint8_t)rng();
  struct damage_case {
    const char *what;
    bytes file;
  };
  // Apart from the random block, each case changes one field of a file that the test above
  // accepts. The 81 letters fill the label exactly and leave the stamp at 91 intact, and type 248
  // lies in the gap between strings and numbers.
  const damage_case cases[] = {
      {"unused byte set", patched(file, 3, {1})},
      {"no variables", patched(file, 4, {0, 0})},
      {"label without its zero", patched(file, 10, bytes(81, 'a'))},
      {"label with a control byte", patched(file, 12, {0x07})},
      {"time stamp without a colon", patched(file, 91 + 14, bytes_of("-"))},
      {"time stamp too short", patched(file, 91, text_field("May 2024", 18))},
      {"type 0", patched(file, types, {0})},
      {"type 248", patched(file, types + 1, {248})},
      {"name starting with a digit", patched(file, names, bytes_of("9"))},
      {"name without its zero", patched(file, names + 33, bytes(33, 'x'))},
      {"format without %", patched(file, formats + 49, bytes_of("8.0g"))},
      {"random bytes after the signature", bytes{0x72, 0x02, 0x01} + noise},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_dta, c.file).end, END_REFUSED) << c.what;
}

} // namespace
