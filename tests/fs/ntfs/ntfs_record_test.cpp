// Record parsing over byte arrays: attribute headers, run lists, the choice of names, the parent
// climb and the recoverable percentage, with records and cluster bits served from memory.
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "fs/ntfs/ntfs_record_builder.h"
#include "fs/ntfs/ntfs_test_util.h"
#include "fs/ntfs_record.h"

namespace {

// Records and cluster bits in memory.
struct memory_volume {
  std::map<uint64_t, std::vector<uint8_t>> records;
  std::set<uint64_t> used;
  std::set<uint64_t> unreadable_clusters;
  ntfs_record_source src{};

  memory_volume() {
    src.read_record = [](void *o, uint64_t n, uint8_t *buf) {
      auto *v = static_cast<memory_volume *>(o);
      auto it = v->records.find(n);
      if (it == v->records.end())
        return -1;
      memcpy(buf, it->second.data(), it->second.size());
      return 0;
    };
    src.cluster_in_use = [](void *o, uint64_t c) {
      auto *v = static_cast<memory_volume *>(o);
      if (v->unreadable_clusters.count(c))
        return -1;
      return v->used.count(c) ? 1 : 0;
    };
    src.opaque = this;
    src.record_size = 1024;
    src.cluster_size_bits = 12;
    src.nr_clusters = 1000;
    records[5] = root().bytes;
  }
  static record_builder root() {
    record_builder r(0x0003);
    r.file_name(5, u".", 3, ntfs_time(1000));
    r.index_root();
    return r;
  }
  void dir(uint64_t n, uint64_t parent, const std::u16string &name, int64_t created, uint8_t type = 1) {
    record_builder r(0x0002);
    r.file_name(parent, name, type, ntfs_time(created));
    r.index_root();
    records[n] = r.bytes;
  }
  std::unique_ptr<ntfs_record_view> view(uint64_t n) { return read_record(&src, n); }
};

// Mapping pairs of a single non-resident $DATA attribute, decoded.
struct runlist_case {
  const char *what;
  std::vector<uint8_t> pairs;
  int64_t lowest, highest;
  uint64_t clusters_allocated;
  bool ok;
  std::vector<ntfs_run> runs;
};

TEST(NtfsRunList, DecodesMappingPairs) {
  const runlist_case cases[] = {
      {"one run", {0x11, 0x04, 0x10, 0}, 0, 3, 4, true, {{0, 16, 4}}},
      {"backwards delta", {0x11, 0x02, 0x20, 0x11, 0x03, 0xF0, 0}, 0, 4, 5, true, {{0, 32, 2}, {2, 16, 3}}},
      {"hole", {0x11, 0x01, 0x10, 0x01, 0x03, 0x11, 0x01, 0x05, 0}, 0, 4, 5, true,
       {{0, 16, 1}, {1, NTFS_LCN_HOLE, 3}, {4, 21, 1}}},
      {"starts at VCN 2", {0x11, 0x02, 0x10, 0}, 2, 3, 4, true, {{0, NTFS_LCN_NOT_MAPPED, 2}, {2, 16, 2}}},
      {"continued elsewhere", {0x11, 0x02, 0x10, 0}, 0, 1, 5, true, {{0, 16, 2}, {2, NTFS_LCN_NOT_MAPPED, 3}}},
      {"empty", {0}, 0, 0, 0, true, {}},
      {"two-byte length", {0x12, 0x00, 0x01, 0x10, 0}, 0, 255, 256, true, {{0, 16, 256}}},
      {"no length bytes", {0x10, 0x05, 0}, 0, 0, 1, false, {}},
      {"nine length bytes", {0x19, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}, 0, 0, 1, false, {}},
      {"zero length", {0x11, 0x00, 0x10, 0}, 0, 0, 1, false, {}},
      {"negative length", {0x11, 0xFF, 0x10, 0}, 0, 0, 1, false, {}},
      {"cluster before the volume", {0x11, 0x01, 0xF0, 0}, 0, 0, 1, false, {}},
      {"highest VCN elsewhere", {0x11, 0x04, 0x10, 0}, 0, 7, 8, false, {}},
      {"more clusters than allocated", {0x11, 0x04, 0x10, 0}, 0, 3, 2, false, {}},
      // Seven bytes fill the attribute to its end: the last header asks for 16 more bytes.
      {"pairs past the attribute", {0x11, 1, 1, 0x11, 1, 1, 0x88}, 0, 1, 2, false, {}},
  };
  for (const runlist_case &c : cases) {
    record_builder r;
    const uint32_t off = r.non_resident(0x80, c.pairs, c.lowest, c.highest, c.clusters_allocated * 4096,
                                        c.clusters_allocated * 4096, c.clusters_allocated * 4096);
    std::vector<ntfs_attr_header> attrs;
    ASSERT_TRUE(ntfs_record_attributes(r.bytes.data(), r.bytes.size(), &attrs)) << c.what;
    ASSERT_EQ(attrs.size(), 1u) << c.what;
    ASSERT_EQ(attrs[0].offset, off);
    std::vector<ntfs_run> runs;
    EXPECT_EQ(ntfs_decode_runlist(r.bytes.data(), attrs[0], 12, &runs), c.ok) << c.what;
    if (c.ok) {
      EXPECT_EQ(runs, c.runs) << c.what;
    }
  }
}

// A damaged attribute ends the list at that attribute; the ones before it are kept.
TEST(NtfsRecordBytes, MalformedAttributesEndTheList) {
  struct {
    const char *what;
    uint32_t field;   // offset from the second attribute's header
    uint32_t value;
    int width;
    size_t kept;
  } cases[] = {
      {"sound", 0, 0x80, 4, 2},
      {"length past the used bytes", 4, 2000, 4, 1},
      {"length below a header", 4, 8, 4, 1},
      {"name past the attribute", 10, 0x3F0, 2, 1},
      {"value past the attribute", 0x10, 0x400, 4, 1},
      {"value offset past the attribute", 0x14, 0x3FF, 2, 1},
  };
  for (const auto &c : cases) {
    record_builder r;
    r.standard_information(0);
    const uint32_t second = r.resident(0x80, std::vector<uint8_t>(10, 1), u"s");
    if (c.width == 4)
      write_le32(r.bytes.data(), second + c.field, c.value);
    else
      write_le16(r.bytes.data(), second + c.field, (uint16_t)c.value);
    std::vector<ntfs_attr_header> attrs;
    EXPECT_TRUE(ntfs_record_attributes(r.bytes.data(), r.bytes.size(), &attrs)) << c.what;
    EXPECT_EQ(attrs.size(), c.kept) << c.what;
  }
  // Headers that cannot be walked at all.
  record_builder r;
  r.standard_information(0);
  std::vector<ntfs_attr_header> attrs;
  std::vector<uint8_t> bad = r.bytes;
  memcpy(bad.data(), "BAAD", 4);
  EXPECT_FALSE(ntfs_record_attributes(bad.data(), bad.size(), &attrs));
  bad = r.bytes;
  write_le16(bad.data(), 0x14, 0x500);
  EXPECT_FALSE(ntfs_record_attributes(bad.data(), bad.size(), &attrs));
  EXPECT_FALSE(ntfs_record_attributes(r.bytes.data(), 0x20, &attrs));
  EXPECT_TRUE(attrs.empty());
}

TEST(NtfsRecordBytes, RandomRecordsStayInsideTheirBuffer) {
  std::mt19937 rng(7);
  memory_volume vol;
  for (int i = 0; i < 3000; i++) {
    std::vector<uint8_t> rec(1024);
    for (auto &b : rec)
      b = (uint8_t)rng();
    memcpy(rec.data(), "FILE", 4);
    write_le16(rec.data(), 0x14, (uint16_t)(0x18 + rng() % 64));
    vol.records[100] = rec;
    auto view = vol.view(100);
    ASSERT_NE(view, nullptr);
    recoverable_percentage(view.get(), &vol.src);
    for (const ntfs_stream_view &s : view->streams)
      record_entry_name(view.get(), &s);
  }
}

TEST(NtfsNames, LowestNameTypeWinsAndEachNameClimbsWithItsOwnType) {
  memory_volume vol;
  // Folder 30 is "ALPHA~1" (DOS) first and "alpha" (Win32) second.
  record_builder a(0x0003);
  a.file_name(5, u"ALPHA~1", 2, ntfs_time(2000));
  a.file_name(5, u"alpha", 1, ntfs_time(2000));
  a.index_root();
  vol.records[30] = a.bytes;
  record_builder f;
  f.file_name(30, u"FILE~1.TXT", 2, ntfs_time(3000));
  f.file_name(30, u"file.txt", 1, ntfs_time(3000));
  f.resident(0x80, {1, 2, 3});
  vol.records[40] = f.bytes;
  auto view = vol.view(40);
  ASSERT_EQ(view->names.size(), 2u);
  EXPECT_EQ(view->names[0].parent_name, "/ALPHA~1");
  EXPECT_EQ(view->names[1].parent_name, "/alpha");
  EXPECT_EQ(record_entry_name(view.get(), &view->streams[0]), "/alpha/file.txt");

  // POSIX beats Win32 beats DOS beats Win32-and-DOS; the first wins a tie.
  struct {
    std::vector<std::pair<std::u16string, uint8_t>> names;
    const char *chosen;
  } cases[] = {
      {{{u"w", 1}, {u"p", 0}}, "/p"},
      {{{u"both", 3}, {u"dos", 2}}, "/dos"},
      {{{u"first", 1}, {u"second", 1}}, "/first"},
      {{{u"only", 3}}, "/only"},
  };
  for (const auto &c : cases) {
    record_builder r;
    for (const auto &[name, type] : c.names)
      r.file_name(5, name, type, ntfs_time(3000));
    r.resident(0x80, {1});
    vol.records[41] = r.bytes;
    auto v = vol.view(41);
    EXPECT_EQ(record_entry_name(v.get(), &v->streams[0]), c.chosen);
  }
}

TEST(NtfsNames, ParentPathsAreRootedOrRelative) {
  memory_volume vol;
  vol.dir(30, 5, u"a", 1000);
  vol.dir(31, 30, u"b", 1000);
  vol.dir(32, 5, u"newer", 9000);          // made after the files below: a reused record
  vol.dir(33, 32, u"kept", 1000);
  record_builder not_dir;                   // a record without the directory flag
  not_dir.file_name(5, u"plain", 1, ntfs_time(1000));
  vol.records[34] = not_dir.bytes;
  vol.dir(35, 36, u"loop1", 1000);          // 35 and 36 are each other's parents
  vol.dir(36, 35, u"loop2", 1000);
  struct {
    uint64_t parent;
    const char *name;
  } cases[] = {
      {5, "/f"},               // directly in the root
      {31, "/a/b/f"},
      {32, "f"},               // the parent itself was reused
      {33, "kept/f"},          // a reused record higher up
      {34, "f"},               // the parent is not a directory
      {99, "f"},               // the parent cannot be read
      {35, nullptr},           // a loop: a relative path, and the climb ends
  };
  for (const auto &c : cases) {
    record_builder r;
    r.file_name(c.parent, u"f", 1, ntfs_time(5000));
    r.resident(0x80, {1});
    vol.records[50] = r.bytes;
    ntfs_log_capture log;
    auto v = vol.view(50);
    const std::string name = record_entry_name(v.get(), &v->streams[0]);
    if (c.name != nullptr) {
      EXPECT_EQ(name, c.name) << "parent " << c.parent;
    } else {
      EXPECT_NE(name[0], '/');
      EXPECT_TRUE(log.has("loop")) << log.str();
    }
  }
  // A record without names is named after its number.
  record_builder r;
  r.resident(0x80, {1}, u"s");
  vol.records[51] = r.bytes;
  auto v = vol.view(51);
  EXPECT_EQ(record_entry_name(v.get(), &v->streams[0]), "inode_51:s");
}

TEST(NtfsPercentage, CountsFreeClustersOfEveryStream) {
  memory_volume vol;
  vol.used = {20, 21, 40};
  vol.unreadable_clusters = {60};
  const std::vector<uint8_t> free4 = {0x11, 0x04, 0x0A, 0};     // clusters 10-13, free
  const std::vector<uint8_t> half = {0x11, 0x04, 0x12, 0};      // clusters 18-21: 20, 21 used
  const std::vector<uint8_t> hole = {0x11, 0x01, 0x28, 0x01, 0x03, 0}; // 40 (used), then a hole of 3
  const std::vector<uint8_t> past = {0x21, 0x04, 0xE6, 0x03, 0}; // clusters 998-1001: 2 past the end
  const std::vector<uint8_t> bad = {0x11, 0x02, 0x3C, 0};        // 60 cannot be read, 61 free
  struct {
    const char *what;
    std::vector<uint8_t> pairs;
    int64_t lowest, highest;
    uint16_t flags;
    int percent;
  } cases[] = {
      {"all free", free4, 0, 3, 0, 100},
      {"half used", half, 0, 3, 0, 50},
      {"all reused", {0x11, 0x02, 0x14, 0}, 0, 1, 0, 0},
      {"holes count as free", hole, 0, 3, 0, 75},
      {"starts with two unmapped clusters", {0x11, 0x02, 0x0A, 0}, 2, 3, 0, 50},
      {"clusters past the volume", past, 0, 3, 0, 50},
      {"unreadable bitmap", bad, 0, 1, 0, 50},
      {"encrypted", free4, 0, 3, NTFS_ATTR_FLAG_ENCRYPTED, 0},
      {"compressed", free4, 0, 3, NTFS_ATTR_FLAG_COMPRESSED, 0},
      {"empty run list", {0}, 0, 0, 0, 0},
      {"undecodable run list", {0x10, 0}, 0, 0, 0, 0},
  };
  for (const auto &c : cases) {
    record_builder r;
    r.file_name(5, u"f", 1, ntfs_time(5000));
    const uint64_t clusters = (uint64_t)c.highest + 1;
    r.non_resident(0x80, c.pairs, c.lowest, c.highest, clusters * 4096, clusters * 4096, clusters * 4096, u"",
                   c.flags);
    vol.records[50] = r.bytes;
    auto v = vol.view(50);
    EXPECT_EQ(recoverable_percentage(v.get(), &vol.src), c.percent) << c.what;
  }

  // The record's result is its best stream; a resident one is always whole; folders give nothing.
  record_builder two;
  two.file_name(5, u"f", 1, ntfs_time(5000));
  two.non_resident(0x80, free4, 0, 3, 4 * 4096, 4 * 4096, 4 * 4096, u"", NTFS_ATTR_FLAG_ENCRYPTED);
  two.resident(0x80, {1, 2}, u"note");
  vol.records[52] = two.bytes;
  EXPECT_EQ(recoverable_percentage(vol.view(52).get(), &vol.src), 100);
  record_builder folder(0x0002);
  folder.file_name(5, u"d", 1, ntfs_time(5000));
  folder.index_root();
  folder.resident(0x80, {1});
  vol.records[53] = folder.bytes;
  EXPECT_EQ(recoverable_percentage(vol.view(53).get(), &vol.src), 0);
  record_builder nothing;
  nothing.file_name(5, u"e", 1, ntfs_time(5000));
  vol.records[54] = nothing.bytes;
  EXPECT_EQ(recoverable_percentage(vol.view(54).get(), &vol.src), 0);
}

TEST(NtfsRecordView, DateAndFlagsComeFromTheRecord) {
  memory_volume vol;
  record_builder r;
  r.standard_information(1700000000);
  r.file_name(5, u"f", 1, ntfs_time(5000));
  r.resident(0x80, {1});
  vol.records[50] = r.bytes;
  auto v = vol.view(50);
  EXPECT_EQ(v->date, 1700000000);
  EXPECT_FALSE(v->has_attr_list);
  EXPECT_FALSE(v->is_dir);
  // Without standard information the record counts as one with an attribute list.
  record_builder bare;
  bare.resident(0x80, {1});
  vol.records[51] = bare.bytes;
  auto b = vol.view(51);
  EXPECT_EQ(b->date, 0);
  EXPECT_TRUE(b->has_attr_list);
  EXPECT_EQ(vol.view(77), nullptr); // unreadable
}

// One entry of an attribute list value.
void list_entry(std::vector<uint8_t> *list, uint32_t type, int64_t lowest_vcn, uint64_t record, uint16_t length = 0x20) {
  const size_t off = list->size();
  list->resize(off + 0x20, 0);
  write_le32(list->data(), off, type);
  write_le16(list->data(), off + 4, length);
  list->at(off + 7) = 0x1A;
  write_le64(list->data(), off + 8, (uint64_t)lowest_vcn);
  write_le64(list->data(), off + 0x10, record | (7ULL << 48)); // a sequence number the reader must ignore
}

// A file of record 50 whose name and two data extents sit in records 60 and 61, found through its
// attribute list; each case spoils one piece, and what cannot be trusted reads as unmapped.
TEST(NtfsAttributeListBytes, ExtentsAreJoinedFromRecordsThatPointBack) {
  struct extent {
    uint64_t base;
    int64_t lowest, highest;
    std::vector<uint8_t> pairs;
  };
  const extent first{50, 0, 3, {0x11, 0x04, 0x0A, 0}};  // clusters 10-13
  const extent second{50, 4, 7, {0x11, 0x04, 0x20, 0}}; // clusters 32-35
  struct {
    const char *what;
    extent in61;
    bool have61;
    bool later_listed_first; // the copy must not depend on the list's order
    bool last_entry_cut;     // the last entry runs past the end of the list
    std::vector<ntfs_run> runs;
  } cases[] = {
      {"joined in VCN order", second, true, false, false, {{0, 10, 4}, {4, 32, 4}}},
      {"listed out of order", second, true, true, false, {{0, 10, 4}, {4, 32, 4}}},
      {"extension of another record", {99, 4, 7, second.pairs}, true, false, false,
       {{0, 10, 4}, {4, NTFS_LCN_NOT_MAPPED, 4}}},
      {"extension missing", second, false, false, false, {{0, 10, 4}, {4, NTFS_LCN_NOT_MAPPED, 4}}},
      {"extent overlaps the first", {50, 2, 5, second.pairs}, true, false, false,
       {{0, 10, 4}, {4, NTFS_LCN_NOT_MAPPED, 4}}},
      {"gap between extents", {50, 6, 7, {0x11, 0x02, 0x20, 0}}, true, false, false,
       {{0, 10, 4}, {4, NTFS_LCN_NOT_MAPPED, 2}, {6, 32, 2}}},
      {"extent past the allocation", {50, 4, 9, {0x11, 0x06, 0x20, 0}}, true, false, false,
       {{0, 10, 4}, {4, NTFS_LCN_NOT_MAPPED, 4}}},
      {"list entry running past the list", second, true, false, true, {{0, 10, 4}, {4, NTFS_LCN_NOT_MAPPED, 4}}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    memory_volume vol;
    std::vector<uint8_t> list;
    list_entry(&list, 0x10, 0, 50);
    list_entry(&list, 0x30, 0, 60);
    if (c.later_listed_first) {
      list_entry(&list, 0x80, c.in61.lowest, 61);
      list_entry(&list, 0x80, 0, 60);
    } else {
      list_entry(&list, 0x80, 0, 60);
      list_entry(&list, 0x80, c.in61.lowest, 61, c.last_entry_cut ? 0x28 : 0x20);
    }
    record_builder base;
    base.standard_information(1700000000);
    base.resident(0x20, list);
    vol.records[50] = base.bytes;
    record_builder r60;
    write_le64(r60.bytes.data(), 0x20, 50 | (7ULL << 48));
    r60.file_name(5, u"f", 1, ntfs_time(5000));
    r60.non_resident(0x80, first.pairs, 0, 3, 8 * 4096, 8 * 4096 - 100, 8 * 4096 - 100);
    vol.records[60] = r60.bytes;
    if (c.have61) {
      record_builder r61;
      write_le64(r61.bytes.data(), 0x20, c.in61.base);
      r61.non_resident(0x80, c.in61.pairs, c.in61.lowest, c.in61.highest, 0, 0, 0);
      vol.records[61] = r61.bytes;
    }
    auto v = vol.view(50);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(record_entry_name(v.get(), nullptr), "/f");
    ASSERT_EQ(v->streams.size(), 1u);
    const ntfs_stream_view &st = v->streams[0];
    EXPECT_TRUE(st.has_runlist);
    EXPECT_EQ(st.size_data, 8u * 4096 - 100);
    EXPECT_EQ(st.runlist, c.runs);
  }
}

// Records that an attribute list cannot help: an extension record stands for its base record and
// is never a file of its own; a list that cannot be read leaves the record's own attributes.
TEST(NtfsAttributeListBytes, ExtensionRecordsAndUnreadableLists) {
  memory_volume vol;
  record_builder ext;
  write_le64(ext.bytes.data(), 0x20, 50);
  ext.non_resident(0x80, {0x11, 0x04, 0x20, 0}, 4, 7, 0, 0, 0);
  vol.records[61] = ext.bytes;
  EXPECT_EQ(vol.view(61)->base_record, 50u);

  // A non-resident list and a source that cannot read clusters.
  record_builder base;
  base.standard_information(1700000000);
  base.non_resident(0x20, {0x11, 0x01, 0x30, 0}, 0, 0, 4096, 0x40, 0x40);
  base.file_name(5, u"own", 1, ntfs_time(5000));
  base.resident(0x80, {1, 2, 3});
  vol.records[50] = base.bytes;
  auto v = vol.view(50);
  EXPECT_FALSE(v->list_followed);
  EXPECT_EQ(record_entry_name(v.get(), &v->streams.at(0)), "/own");
  EXPECT_EQ(v->streams[0].value_length, 3u);
}

} // namespace
