// Palm resource databases: the name, attributes, creator and resource list that the header check
// reads; the modification date and the least length the list gives.
#include <gtest/gtest.h>

#include <string>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

struct resource {
  std::string type;
  uint32_t offset;
};

constexpr uint32_t palm_2020 = 3660681600u; // 2020-01-01 00:00 UTC in seconds since 1904

// Lays out a 78-byte header, one 10-byte entry per resource and filler up to 1200 bytes. The
// header starts as zeros, so a name shorter than 32 bytes is terminated and one of exactly 32 is
// not.
bytes prc(const std::string &name, const std::vector<resource> &resources, uint16_t attributes = 0x0001,
          const std::string &creator = "TiNy") {
  bytes h(78, 0);
  std::copy(name.begin(), name.end(), h.begin());
  write_be16(h.data(), 32, attributes);
  write_be16(h.data(), 34, 1);
  write_be32(h.data(), 36, palm_2020);
  write_be32(h.data(), 40, palm_2020 + 86400);
  std::copy_n("appl", 4, h.begin() + 60);
  std::copy(creator.begin(), creator.end(), h.begin() + 64);
  write_be16(h.data(), 76, (uint16_t)resources.size());
  for (const resource &r : resources) {
    bytes e(10, 0);
    std::copy(r.type.begin(), r.type.end(), e.begin());
    write_be32(e.data(), 6, r.offset);
    h = h + e;
  }
  h.resize(1200, 0x4E);
  return h;
}

// Four entries end the list at 78 + 4 * 10 = 118, so the first offset, 120, lies just past it.
const std::vector<resource> good_list = {{"code", 120}, {"code", 400}, {"tAIN", 700}, {"MBAR", 710}};

TEST(PrcHeader, AcceptsAnApplication) {
  const handler_outcome o = run_handler(format_prc, prc("Tiny App", good_list), {.fill = FILL_RANDOM});
  EXPECT_EQ(o.extension, "prc");
  // Taken from the date at offset 40, not the creation date at 36: 3660681600 + 86400, less the
  // 2082844800 seconds from 1904 to 1970.
  EXPECT_EQ(o.mtime, 1577923200); // 2020-01-02 00:00 UTC
  // The last resource starts at 710, so the file reaches at least that far. The list does not say
  // where that resource ends, hence no exact stop.
  EXPECT_EQ(o.min_size, 710u);
  EXPECT_EQ(o.end, END_OUT_OF_DATA);
}

TEST(PrcHeader, FieldsRefuse) {
  bytes next_list = prc("Tiny App", good_list);
  write_be32(next_list.data(), 72, 1);
  struct refusal_case {
    const char *what;
    bytes file;
  };
  // With two entries the list ends at 98: offset 90 falls inside it, while 400 and 120 both lie
  // beyond it and only their order is wrong. The creator needs an explicit length because it
  // contains a zero byte.
  const refusal_case cases[] = {
      {"empty name", prc("", good_list)},
      {"name filling its field", prc(std::string(32, 'N'), good_list)},
      {"control byte in the name", prc("Tiny\x02", good_list)},
      {"not a resource database", prc("Tiny App", good_list, 0x0008)},
      {"creator not text", prc("Tiny App", good_list, 0x0001, std::string("T\x00Ny", 4))},
      {"a next record list", next_list},
      {"no resources", prc("Tiny App", {})},
      {"offsets out of order", prc("Tiny App", {{"code", 400}, {"code", 120}})},
      {"data inside the resource list", prc("Tiny App", {{"code", 90}, {"code", 400}})},
      {"resource type not text", prc("Tiny App", {{std::string("co\x01e", 4), 120}})},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_prc, c.file).end, END_REFUSED) << c.what;
}

} // namespace
