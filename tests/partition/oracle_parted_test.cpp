// Sun disk labels and Mac partition maps written by parted, with file systems made by the mkfs tools
// in their partitions, read through autodetection and compared with what `parted -m print` says.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "partition/table_test_util.h"
#include "support/fixtures.h"
#include "support/parted_images.h"

using namespace tabletest;
using namespace partedimg;

namespace {

struct opened {
  disk *d;
  list_part *list = nullptr;
  explicit opened(const std::string &path) : d(disk_open_path(path.c_str(), DISK_ACCESS_IMAGE)) {
    if (d == nullptr)
      return;
    detect_table_type(d);
    list = d->arch->read(d, 0, 0);
  }
  ~opened() {
    free_partition_list(list, 1);
    if (d != nullptr)
      d->close(d);
  }
  std::vector<const partition *> parts() const {
    std::vector<const partition *> v;
    for (const list_part *e = list; e != nullptr; e = e->next)
      v.push_back(e->part);
    return v;
  }
  const partition *by_order(unsigned order) const {
    for (const partition *p : parts())
      if (p->order == order)
        return p;
    return nullptr;
  }
};

// Every partition parted lists is ours, numbered by parted's number plus shift, at the same first
// and last sector with the same size.
void expect_parted_partitions(const opened &o, const labelled_image &li, int shift) {
  for (const parted_part &pp : li.parts) {
    SCOPED_TRACE("parted partition " + std::to_string(pp.number));
    const partition *p = o.by_order((unsigned)((int)pp.number + shift));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->part_offset, pp.start * 512);
    EXPECT_EQ((p->part_offset + p->part_size) / 512 - 1, pp.end);
    EXPECT_EQ(p->part_size, pp.size * 512);
    EXPECT_EQ(p->status, STATUS_PRIM);
  }
}

} // namespace

TEST(OracleParted, SunLabel) {
  if (const std::string t = sun_tools_missing(); !t.empty())
    GTEST_SKIP() << t << " is not installed";
  const labelled_image li = sun_image(scratch_dir("parted-sun"));
  ASSERT_FALSE(li.parts.empty());
  opened o(li.path);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, &arch_sun);
  EXPECT_EQ(o.d->detected_arch, &arch_sun);
  // parted numbers slices from 1, the label from 0; the whole-disk slot is neither's partition.
  ASSERT_EQ(o.parts().size(), li.parts.size());
  expect_parted_partitions(o, li, -1);
  struct want {
    unsigned slot, tag;
    int kind;
    const char *label;
  } wanted[] = {{0, 131, UP_UNKNOWN, ""}, {1, 130, UP_SWAP2, "sunswap"}, {3, 131, UP_EXT2, "sunroot"}, {4, 131, UP_FAT16, "SUNDATA"}};
  for (const want &w : wanted) {
    SCOPED_TRACE("slot " + std::to_string(w.slot));
    const partition *p = o.by_order(w.slot);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->part_type_sun, w.tag);
    EXPECT_EQ(p->upart_type, w.kind);
    EXPECT_STREQ(p->fsname, w.label);
  }
}

TEST(OracleParted, MacMap) {
  if (const std::string t = mac_tools_missing(); !t.empty())
    GTEST_SKIP() << t << " is not installed";
  const labelled_image li = mac_image(scratch_dir("parted-mac"));
  ASSERT_FALSE(li.parts.empty());
  opened o(li.path);
  ASSERT_NE(o.d, nullptr);
  EXPECT_EQ(o.d->arch, &arch_mac);
  expect_parted_partitions(o, li, 0);
  for (const parted_part &pp : li.parts)
    EXPECT_STREQ(o.by_order(pp.number)->part_label, pp.name.c_str()) << pp.number;
  // Besides parted's partitions, only the map's free-space entries.
  for (const partition *p : o.parts()) {
    if (number(li, p->order) == nullptr) {
      EXPECT_EQ(p->part_type_mac, 4u) << p->order;
    }
  }
  struct want {
    unsigned number, code;
    int kind;
    const char *label;
  } wanted[] = {{1, 6, UP_UNKNOWN, ""},
                {2, 13, UP_FAT16, "MACDATA"},
                {3, 131, UP_EXT2, "macroot"},
                {4, 130, UP_UNKNOWN, ""},
                {5, 175, UP_UNKNOWN, ""}};
  for (const want &w : wanted) {
    SCOPED_TRACE("entry " + std::to_string(w.number));
    const partition *p = o.by_order(w.number);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->part_type_mac, w.code);
    EXPECT_EQ(p->upart_type, w.kind);
    EXPECT_STREQ(p->fsname, w.label);
  }
}
