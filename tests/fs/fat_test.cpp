#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "carve/search_space.h"
#include "fs/fat.h"
#include "fs_test_util.h"
#include "support/fixtures.h"

namespace {

struct parsed {
  file_list list{nullptr, nullptr};
  ~parsed() { free_file_list(&list); }
};

void parse(parsed &out, const std::vector<uint8_t> &bytes, uint32_t flags = LIST_FLAG_DELETED) {
  fat_parse_dir_entries(bytes.data(), bytes.size(), flags, 0, &out.list);
}

// ---- entry decoding ------------------------------------------------------------------------------

TEST(FatParse, ShortNamesLiveAndDeleted) {
  entry32 lower = fat_short("README  TXT", 0x20, 7, 100);
  lower[12] = 0x18; // lower-case name and extension
  entry32 kanji = fat_short("\x05" "BC     TXT", 0x20, 8, 1); // 0x05: first byte 0xE5, a GBK lead byte
  const auto bytes = flatten({{fat_short("DATA    BIN", 0x01, 5, 1234)},
                              {fat_short("VOLUME1    ", 0x08, 0, 0)},   // volume label
                              {fat_short("\xE5OO     TXT", 0x20, 10, 55)}, // deleted
                              {fat_short("\xE5MPTY   TXT", 0x20, 0, 0)},   // deleted, empty: gone
                              {fat_short("\xE5" "A\0B    TXT", 0x20, 12, 3)}, // deleted, name damaged: gone
                              {fat_short("NOEXT      ", 0x10, 9, 0)},
                              {lower},
                              {kanji}});
  parsed p;
  parse(p, bytes);
  EXPECT_EQ(names_of(p.list),
            (std::vector<std::string>{"DATA.BIN", "_OO.TXT", "NOEXT", "readme.txt", "錌C.TXT"}));
  const file_entry *data = find_entry(p.list, "DATA.BIN");
  EXPECT_EQ(data->mode, 0x8000u | 0555);
  EXPECT_EQ(data->size, 1234u);
  EXPECT_EQ(data->inode, 5u);
  EXPECT_EQ(data->entry_status, 0u);
  const file_entry *del = find_entry(p.list, "_OO.TXT");
  EXPECT_EQ(del->entry_status, FILE_STATUS_DELETED);
  EXPECT_EQ(del->inode, 10u);
  EXPECT_EQ(find_entry(p.list, "NOEXT")->mode, 0x4000u | 0755);
}

TEST(FatParse, DeletedEntriesNeedTheFlag) {
  const auto bytes = flatten({{fat_short("\xE5OO     TXT", 0x20, 10, 55)},
                              deleted(fat_named(u"a long deleted name.txt", "ALONGD~1TXT", 0x20, 11, 5)),
                              {fat_short("LIVE    TXT", 0x20, 12, 1)}});
  parsed with, without;
  parse(with, bytes, LIST_FLAG_DELETED);
  parse(without, bytes, 0);
  EXPECT_EQ(names_of(with.list), (std::vector<std::string>{"_OO.TXT", "a long deleted name.txt", "LIVE.TXT"}));
  EXPECT_EQ(names_of(without.list), (std::vector<std::string>{"LIVE.TXT"}));
}

TEST(FatParse, LongNames) {
  // A name with characters outside the BMP, Chinese, and the characters a path must never take.
  const std::u16string chinese = u"项目计划书_最终版.docx";
  const std::u16string emoji = u"photo \U0001F600 2023.jpg";
  const std::u16string hostile = u"../../etc/pass\\wd";
  std::vector<entry32> piece21; // 21 pieces: too long, the short name is used
  {
    auto set = fat_named(std::u16string(21 * 13, u'x'), "XXXXXX~1   ", 0x20, 30, 1);
    piece21 = set;
  }
  const auto bytes = flatten({fat_named(chinese, "___~1   DOC", 0x20, 20, 6398), fat_named(emoji, "PHOTO~1 JPG", 0x20, 21, 9),
                              fat_named(hostile, "PASSWD~1   ", 0x20, 22, 1), piece21,
                              fat_named(std::u16string(13, u'a'), "AAAAAA~1   ", 0x20, 23, 1)});
  parsed p;
  parse(p, bytes);
  EXPECT_EQ(names_of(p.list), (std::vector<std::string>{"项目计划书_最终版.docx", "photo \xF0\x9F\x98\x80 2023.jpg",
                                                         "../../etc/pass\\wd", "XXXXXX~1", std::string(13, 'a')}));
}

TEST(FatParse, BrokenLongNames) {
  // Live: a middle piece with another checksum abandons the long name; the short entry stays.
  auto broken = fat_named(u"a name over three pieces of long name", "ANAMEO~1TXT", 0x20, 40, 1);
  ASSERT_EQ(broken.size(), 4u);
  broken[1][13] ^= 0x55;
  // Live: the pieces end in a deleted short entry; that entry is a deleted short name.
  auto orphan = fat_named(u"orphan long name.txt", "ORPHAN~1TXT", 0x20, 41, 1);
  orphan.back()[0] = 0xE5;
  // Deleted: a piece with another checksum starts the collection again from it.
  auto old_pieces = deleted(fat_named(u"stale stale stale stale stale.txt", "STALE~1 TXT", 0x20, 0, 0));
  old_pieces.pop_back(); // its short entry was reused
  auto fresh = deleted(fat_named(u"fresh deleted.txt", "FRESHD~1TXT", 0x20, 42, 1));
  // Deleted pieces followed by a live entry belong to nothing.
  auto dangling = deleted(fat_named(u"dangling.txt", "DANGLI~1TXT", 0x20, 43, 1));
  dangling.pop_back();
  const auto bytes =
      flatten({broken, orphan, old_pieces, fresh, dangling, {fat_short("AFTER   TXT", 0x20, 44, 1)}});
  parsed p;
  parse(p, bytes);
  EXPECT_EQ(names_of(p.list),
            (std::vector<std::string>{"ANAMEO~1.TXT", "_RPHAN~1.TXT", "fresh deleted.txt", "AFTER.TXT"}));
  EXPECT_EQ(find_entry(p.list, "fresh deleted.txt")->entry_status, FILE_STATUS_DELETED);
  EXPECT_EQ(find_entry(p.list, "_RPHAN~1.TXT")->entry_status, FILE_STATUS_DELETED);
}

TEST(FatParse, DeletedDotEntriesAndEnd) {
  // The first cluster of a deleted directory: its "." and ".." entries were deleted with it.
  const auto bytes = flatten({{fat_short("\xE5          ", 0x10, 50, 0)},
                              {fat_short("\xE5.         ", 0x10, 3, 0)},
                              {fat_short("\xE5ILE    TXT", 0x20, 51, 9)},
                              {fat_short("           ", 0x20, 52, 9)}, // empty name: the listing ends
                              {fat_short("NEVER   TXT", 0x20, 53, 9)}});
  parsed p;
  parse(p, bytes);
  EXPECT_EQ(names_of(p.list), (std::vector<std::string>{".", "..", "_ILE.TXT"}));
  // A zero first byte ends the directory.
  std::vector<uint8_t> ended = flatten({{fat_short("ONE     TXT", 0x20, 5, 1)}, {entry32{}}, {fat_short("TWO     TXT", 0x20, 6, 1)}});
  parsed q;
  parse(q, ended);
  EXPECT_EQ(names_of(q.list), (std::vector<std::string>{"ONE.TXT"}));
}

TEST(FatParse, ClusterFieldByWidth) {
  const auto bytes = flatten({{fat_short("BIG     BIN", 0x20, 0xF1234567, 1)}});
  struct row {
    uint32_t flags, cluster;
  } rows[] = {{LIST_FLAG_FAT12, 0x567}, {LIST_FLAG_FAT16, 0x4567}, {0, 0x01234567}};
  for (const row &r : rows) {
    parsed p;
    parse(p, bytes, LIST_FLAG_DELETED | r.flags);
    ASSERT_NE(p.list.head, nullptr);
    EXPECT_EQ(p.list.head->inode, r.cluster) << r.flags;
  }
}

TEST(FatTime, DosDatesToSeconds) {
  struct row {
    uint16_t date, time;
    int64_t seconds;
  } rows[] = {
      {(0 << 9) | (1 << 5) | 1, 0, 315532800},                           // 1980-01-01 00:00:00
      {(0 << 9) | (3 << 5) | 1, 0, 315532800 + 60 * 86400},              // 1980-03-01: after a leap day
      {(43 << 9) | (4 << 5) | 15, (9 << 11) | (30 << 5) | 6, 1681551012}, // 2023-04-15 09:30:12
      {(44 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, 1709251198}, // 2024-02-29 23:59:58
      {(43 << 9) | (0 << 5) | 1, 0, 1672531200},                         // month 0: counts as January
  };
  for (const row &r : rows)
    EXPECT_EQ(fat_time_to_unix(r.date, r.time, 0), r.seconds) << r.date;
  EXPECT_EQ(fat_time_to_unix((43 << 9) | (1 << 5) | 1, 0, -3600), 1672531200 - 3600);
}

// ---- the FAT and directories on a volume ---------------------------------------------------------

struct fat_volume_fixture {
  fat_image img;
  disk *d = nullptr;
  partition *p = nullptr;
  walk_fixture w;
  explicit fat_volume_fixture(int kind, uint32_t total = 4096, uint32_t spc = 1) : img(kind, total, spc) {}
  // Opens the image as it stands now.
  void open(size_t truncate_to = 0) {
    std::vector<uint8_t> bytes = img.bytes;
    if (truncate_to != 0)
      bytes.resize(truncate_to);
    d = mem_disk_open(bytes, "fat-test");
    p = make_partition(img.kind, 0, img.bytes.size());
    ASSERT_EQ(fat_open(d, p, &w.ctx), 0);
  }
  fat_volume *vol() { return static_cast<fat_volume *>(w.ctx.private_data); }
  std::vector<std::string> list(uint32_t cluster, int *result = nullptr) {
    file_list l{nullptr, nullptr};
    const int r = w.ctx.get_dir(d, p, &w.ctx, cluster, &l);
    if (result)
      *result = r;
    auto names = names_of(l);
    free_file_list(&l);
    return names;
  }
  std::vector<uint8_t> copy(const file_entry &e) {
    std::vector<uint8_t> out(e.size, 0xCC);
    w.ctx.copy_to_memory(d, p, &w.ctx, &e, out.data());
    return out;
  }
  std::vector<uint8_t> cluster_bytes(const std::vector<uint32_t> &clusters, size_t size) {
    std::vector<uint8_t> out;
    for (uint32_t c : clusters)
      out.insert(out.end(), img.cluster(c), img.cluster(c) + img.cluster_size());
    out.resize(size);
    return out;
  }
  ~fat_volume_fixture() {
    if (w.ctx.private_data != nullptr)
      w.ctx.close_dir(&w.ctx);
    if (p)
      free_partition(p);
    if (d)
      d->close(d);
  }
};

TEST(FatTable, Fat12OddAndEvenEntries) {
  fat_volume_fixture f(UP_FAT12, 2880);
  // Clusters 340 to 343 straddle the first sector boundary of the FAT (bytes 510 to 514).
  const uint32_t values[][2] = {{2, 0x003}, {3, 0xFFF}, {340, 0x123}, {341, 0xABC}, {342, 0x7F7}, {343, 0x001}, {1000, 0xFF7}};
  for (const auto &v : values)
    f.img.set_fat(v[0], v[1]);
  f.open();
  for (const auto &v : values)
    EXPECT_EQ(get_next_cluster(f.d, f.p, f.vol(), v[0]), v[1]) << v[0];
  EXPECT_TRUE(fat_is_eoc(UP_FAT12, 0xFF8));
  EXPECT_FALSE(fat_is_eoc(UP_FAT12, 0xFF7));
}

TEST(FatTable, Fat16And32Entries) {
  fat_volume_fixture f16(UP_FAT16, 4096);
  f16.img.set_fat(300, 0xFFF8);
  f16.img.set_fat(301, 0x1234);
  f16.open();
  EXPECT_EQ(get_next_cluster(f16.d, f16.p, f16.vol(), 300), 0xFFF8u);
  EXPECT_EQ(get_next_cluster(f16.d, f16.p, f16.vol(), 301), 0x1234u);
  fat_volume_fixture f32(UP_FAT32, 4096);
  f32.img.set_fat(200, 0xF0000123); // the top four bits are not part of the entry
  f32.open();
  EXPECT_EQ(get_next_cluster(f32.d, f32.p, f32.vol(), 200), 0x123u);
}

TEST(FatDir, DirectoryOfManyClustersIsListedWhole) {
  // 45 clusters of 16 entries: far beyond 30 clusters.
  fat_volume_fixture f(UP_FAT16, 4096);
  std::vector<uint32_t> chain;
  for (uint32_t c = 100; c < 145; c++)
    chain.push_back(c);
  std::swap(chain[10], chain[30]); // not in disk order
  std::vector<std::vector<entry32>> sets = {fat_image::dots(100, 0)};
  for (int i = 0; i < 45 * 16 - 2; i++) {
    char name[16];
    std::snprintf(name, sizeof(name), "F%07dTXT", i);
    sets.push_back({fat_short(name, 0x20, 500 + i, 1)});
  }
  f.img.chain(chain);
  f.img.put_clusters(chain, flatten(sets));
  f.img.put_root(flatten({{fat_short("BIG        ", 0x10, 100, 0)}}));
  f.open();
  const auto names = f.list(100);
  ASSERT_EQ(names.size(), 45u * 16);
  EXPECT_EQ(names.back(), "F0000717.TXT");
}

TEST(FatDir, DirectoryBoundIsSixtyFiveThousandEntries) {
  // A chain of 4,200 clusters of 512 bytes: more than 2 MiB of entries.
  fat_volume_fixture f(UP_FAT32, 4600, 1);
  std::vector<uint32_t> chain;
  for (uint32_t c = 3; c < 3 + 4200; c++)
    chain.push_back(c);
  f.img.chain(chain);
  std::vector<std::vector<entry32>> sets = {fat_image::dots(3, 0)};
  for (uint32_t i = 0; i < 4200 * 16 - 2; i++)
    sets.push_back({fat_short("SAME    TXT", 0x20, 5, 1)});
  f.img.put_clusters(chain, flatten(sets));
  f.open();
  log_capture log;
  EXPECT_EQ(f.list(3).size(), 65536u);
  EXPECT_TRUE(log.has("longer than 2097152 bytes"));
}

TEST(FatDir, ChainsThatLoopOrBreak) {
  fat_volume_fixture f(UP_FAT16, 4096);
  // A full first cluster (16 entries), so that the listing goes on into the next one.
  auto entries = [](uint32_t self, const char *name) {
    std::vector<std::vector<entry32>> sets = {fat_image::dots(self, 0), {fat_short(name, 0x20, 900, 1)}};
    for (int i = 0; i < 13; i++)
      sets.push_back({fat_short("PAD     TXT", 0x20, 900, 1)});
    return flatten(sets);
  };
  auto has = [](const std::vector<std::string> &names, const char *name) {
    return std::count(names.begin(), names.end(), name);
  };
  // 200 -> 201 -> 200: each cluster once.
  f.img.set_fat(200, 201);
  f.img.set_fat(201, 200);
  f.img.put_clusters({200}, entries(200, "LOOP1   TXT"));
  f.img.put_clusters({201}, flatten({{fat_short("LOOP2   TXT", 0x20, 901, 1)}}));
  // 300 -> a value beyond the volume: the following clusters are taken in order.
  f.img.set_fat(300, 0xFFF0);
  f.img.put_clusters({300}, entries(300, "BROKEN1 TXT"));
  f.img.put_clusters({301}, flatten({{fat_short("BROKEN2 TXT", 0x20, 902, 1)}}));
  // 400: deleted directory (FAT entry 0) whose next cluster a live file has taken: its first
  // cluster only, although the live file's bytes look like directory entries.
  f.img.put_clusters({400}, entries(400, "GONE    TXT"));
  f.img.put_clusters({401}, flatten({{fat_short("NOTMINE TXT", 0x20, 903, 1)}}));
  f.img.set_fat(401, f.img.eoc());
  // 500: not a directory at all.
  f.img.set_fat(500, f.img.eoc());
  f.img.fill(500, 7);
  f.open();
  log_capture log;
  const auto loop = f.list(200);
  EXPECT_EQ(loop.size(), 17u);
  EXPECT_EQ(has(loop, "LOOP1.TXT") + has(loop, "LOOP2.TXT"), 2);
  EXPECT_TRUE(log.has("FAT: directory chain comes back to cluster 200.\n"));
  EXPECT_EQ(has(f.list(300), "BROKEN2.TXT"), 1);
  const auto gone = f.list(400);
  EXPECT_EQ(gone.size(), 16u);
  EXPECT_EQ(has(gone, "NOTMINE.TXT"), 0);
  EXPECT_TRUE(log.has("FAT: Directory entry is marked as free.\n"));
  EXPECT_TRUE(f.list(500).empty());
  EXPECT_TRUE(f.list(f.img.cluster_count() + 5).empty());
}

// A deleted directory whose chain is gone: the clusters after its first one that are free and hold
// directory entries continue it. Free clusters of file data between are stepped over (the files
// listed in a cluster are written before the directory grows); a cluster in use, the start of
// another directory, or the end mark ends it.
TEST(FatDir, DeletedDirectoryReadsOnOverFreeClusters) {
  // 16 entries per cluster: "." and ".." then 14 files in the first, 16 files in each of the others.
  auto files = [](const std::string &stem, int count, uint32_t first) {
    std::vector<std::vector<entry32>> sets;
    for (int i = 0; i < count; i++) {
      std::string name = stem + std::string(1, (char)('0' + i / 10)) + (char)('0' + i % 10);
      name.resize(8, ' ');
      sets.push_back({fat_short((name + "TXT").c_str(), 0x20, first + i, 1)});
    }
    return sets;
  };
  const std::vector<uint8_t> full = flatten(files("SECND", 16, 920));
  const std::vector<uint8_t> data(512, 'A'); // a text file's cluster
  entry32 bad_attr = fat_short("ODDATTR TXT", 0x20, 960, 1);
  bad_attr[11] = 0x60;
  const std::vector<uint8_t> odd = flatten({{fat_short("GOOD    TXT", 0x20, 920, 1)}, {bad_attr}});
  const std::vector<uint8_t> other_dir = flatten({fat_image::dots(700, 0)});
  const std::vector<uint8_t> ending =
      flatten({deleted(fat_named(u"a deleted long name in a later cluster.txt", "ADELET~1TXT", 0x20, 950, 5)),
               {fat_short("\xE5" "AST    TXT", 0x20, 970, 1)}, {fat_short("lower   txt", 0x20, 971, 1)}});
  const uint32_t in_use = 0x0FFFFFFF, bad = 0x0FFFFFF7;
  struct cluster_state {
    std::vector<uint8_t> bytes;
    uint32_t fat;
  };
  struct {
    const char *what;
    cluster_state c201, c202, c203;
    size_t listed; // entries listed, "." and ".." included
    bool ending_read;
  } cases[] = {
      {"clusters of entries up to the end mark", {full, 0}, {ending, 0}, {full, 0}, 16 + 16 + 3, true},
      {"file data stepped over", {data, 0}, {full, 0}, {ending, 0}, 16 + 16 + 3, true},
      {"zeros and odd entries stepped over", {{}, 0}, {odd, 0}, {ending, 0}, 16 + 3, true},
      {"the next cluster is a live file's", {full, in_use}, {full, 0}, {ending, 0}, 16, false},
      {"a bad cluster", {full, bad}, {full, 0}, {ending, 0}, 16, false},
      {"a live file after file data", {data, 0}, {full, in_use}, {ending, 0}, 16, false},
      {"another directory starts", {other_dir, 0}, {full, 0}, {ending, 0}, 16, false},
      {"entries, then another directory", {full, 0}, {other_dir, 0}, {ending, 0}, 16 + 16, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    fat_volume_fixture f(UP_FAT32, 4096);
    auto first = files("FIRST", 14, 900);
    first.insert(first.begin(), fat_image::dots(200, 0));
    f.img.put_clusters({200}, flatten(first));
    uint32_t n = 201;
    for (const cluster_state *s : {&c.c201, &c.c202, &c.c203}) {
      f.img.put_clusters({n}, s->bytes);
      f.img.set_fat(n++, s->fat);
    }
    f.open();
    const auto names = f.list(200);
    EXPECT_EQ(names.size(), c.listed);
    EXPECT_EQ(std::count(names.begin(), names.end(), "GOOD.TXT"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "a deleted long name in a later cluster.txt"), c.ending_read ? 1 : 0);
  }
  // The data of the files listed so far is stepped over without being read: here it looks like
  // directory entries but belongs to DATA.BIN (clusters 301 and 302).
  fat_volume_fixture f(UP_FAT16, 4096);
  auto first = files("FIRST", 13, 900);
  first.insert(first.begin(), {fat_short("DATA    BIN", 0x20, 301, 2 * 512)});
  first.insert(first.begin(), fat_image::dots(300, 0));
  f.img.put_clusters({300}, flatten(first));
  f.img.put_clusters({301, 302}, flatten(files("FAKE", 32, 920)));
  f.img.put_clusters({303, 304}, flatten(files("MORE", 32, 990)));
  f.img.put_clusters({305}, flatten(files("USED", 16, 990)));
  f.img.set_fat(305, f.img.eoc());
  f.open();
  const auto names = f.list(300);
  EXPECT_EQ(names.size(), 16u + 32u);
  EXPECT_EQ(std::count(names.begin(), names.end(), "MORE31.TXT"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "FAKE00.TXT"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "USED00.TXT"), 0);
}

TEST(FatDir, BadGeometryIsRefused) {
  fat_volume_fixture f(UP_FAT32, 4096);
  f.img.bytes[13] = 0; // sectors per cluster
  f.open();
  log_capture log;
  int r = 0;
  f.list(0, &r);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(log.has("FAT: Can't list files, bad cluster size.\n"));
  fat_volume_fixture g(UP_FAT32, 4096);
  write_le32(g.img.bytes.data(), 44, 1); // root cluster
  g.open();
  g.list(0, &r);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(log.has("FAT32: Can't list files, bad root cluster.\n"));
}

// ---- copying ---------------------------------------------------------------------------------------

TEST(FatCopy, ChainsDeletedFilesAndShortChains) {
  fat_volume_fixture f(UP_FAT16, 4096);
  for (uint32_t c = 90; c < 130; c++)
    f.img.fill(c, (uint8_t)c);
  f.img.chain({90, 95, 92}); // fragmented live file
  f.img.chain({101});        // another file's cluster in the middle of a deleted one
  f.img.chain({110, 111});   // live chain that ends one cluster early
  f.open();
  struct row {
    const char *what;
    uint32_t first;
    uint32_t size;
    std::vector<uint32_t> clusters;
  } rows[] = {
      {"fragmented live file", 90, 3 * 512 - 17, {90, 95, 92}},
      {"deleted file stepping over a used cluster", 100, 3 * 512, {100, 102, 103}},
      {"live chain ending early", 110, 3 * 512 - 1, {110, 111, 112}},
      {"one cluster", 120, 5, {120}},
  };
  for (const row &r : rows) {
    file_entry e{};
    e.inode = r.first;
    e.size = r.size;
    EXPECT_EQ(f.copy(e), f.cluster_bytes(r.clusters, r.size)) << r.what;
  }
}

TEST(FatCopy, ToFileBelowLocalDir) {
  fat_volume_fixture f(UP_FAT32, 4096);
  f.img.fill(10, 1);
  f.img.fill(11, 2);
  f.img.chain({10, 11});
  f.open();
  const std::string dir = scratch_dir("fat_copy");
  f.w.ctx.local_dir = dir.c_str();
  file_entry e{};
  e.inode = 10;
  e.size = 700;
  std::string name = "/sub/dir/report.txt";
  e.name = name.data();
  ASSERT_EQ(f.w.ctx.copy_file(f.d, f.p, &f.w.ctx, &e), 0);
  EXPECT_EQ(read_file_bytes(dir + "/report.txt"), f.cluster_bytes({10, 11}, 700));
  // A name that would leave the folder stays inside it.
  name = "/..";
  ASSERT_EQ(f.w.ctx.copy_file(f.d, f.p, &f.w.ctx, &e), 0);
  EXPECT_TRUE(std::filesystem::exists(dir + "/%2E%2E"));
  // A name that ends in "/" (a "/" inside a long name) still gets a file of its own in the folder.
  name = "/trail/";
  ASSERT_EQ(f.w.ctx.copy_file(f.d, f.p, &f.w.ctx, &e), 0);
  EXPECT_EQ(read_file_bytes(dir + "/%00"), f.cluster_bytes({10, 11}, 700));
  // An output that cannot be created fails the copy.
  const std::string blocker = dir + "/report.txt";
  f.w.ctx.local_dir = blocker.c_str();
  name = "/x";
  log_capture log;
  EXPECT_EQ(f.w.ctx.copy_file(f.d, f.p, &f.w.ctx, &e), -1);
  EXPECT_TRUE(log.has("Can't create file " + blocker + "/x: Not a directory\n"));
}

// ---- used space ------------------------------------------------------------------------------------

TEST(FatUsedSpace, SystemAreaLeavesTheSearchSpace) {
  struct row {
    int kind;
    uint32_t total;
    const char *log;
  } rows[] = {{UP_FAT12, 2880, "fat12_remove_used_space\n"},
              {UP_FAT16, 4096, "fat16_remove_used_space\n"},
              {UP_FAT32, 4096, "fat32_remove_used_space\n"}};
  for (const row &r : rows) {
    fat_image img(r.kind, r.total, 2);
    std::vector<uint8_t> bytes(4096 + img.bytes.size(), 0); // the volume starts at 4096
    std::copy(img.bytes.begin(), img.bytes.end(), bytes.begin() + 4096);
    disk *d = mem_disk_open(bytes, "fat-used");
    partition *p = make_partition(r.kind, 4096, img.bytes.size());
    list_search_space space;
    search_space_add_untagged(&space, 0, bytes.size() - 1);
    log_capture log;
    EXPECT_EQ(fat_remove_used_space(&space, d, p), 1024u);
    EXPECT_TRUE(log.has(r.log));
    ASSERT_NE(space.head, nullptr);
    EXPECT_EQ(space.head->end, 4095u);
    ASSERT_NE(space.head->next, nullptr);
    EXPECT_EQ(space.head->next->start, 4096 + img.data_start() * 512);
    EXPECT_EQ(space.head->next->end, bytes.size() - 1);
    EXPECT_EQ(space.head->next->next, nullptr);
    search_space_free(&space);
    free_partition(p);
    d->close(d);
  }
}

// ---- damaged volumes through the whole stage -------------------------------------------------------

TEST(FatDamaged, StageFinishesWithLogLines) {
  struct row {
    const char *what;
    void (*damage)(fat_image &);
    size_t truncate_to;
  } rows[] = {
      {"clusters out of range",
       [](fat_image &img) {
         img.put_root(flatten({{fat_short("FAR     TXT", 0x20, 0x0FFFFFF0, 5000)}, {fat_short("DIR        ", 0x10, 0x0FFFFF00, 0)}}));
       },
       0},
      {"FAT loops",
       [](fat_image &img) {
         img.set_fat(2, 3);
         img.set_fat(3, 2);
         img.put_clusters({2}, flatten({fat_image::dots(2, 0), {fat_short("FILE    TXT", 0x20, 2, 100000)}}));
       },
       0},
      {"zeroed FAT",
       [](fat_image &img) {
         img.put_clusters({20}, flatten({fat_image::dots(20, 0), {fat_short("INNER   TXT", 0x20, 21, 700)}}));
         std::fill(img.bytes.begin() + 512, img.bytes.begin() + img.root_offset(), 0);
       },
       0},
      {"truncated image", [](fat_image &) {}, 30000},
  };
  for (const row &r : rows) {
    fat_volume_fixture f(UP_FAT16, 4096);
    f.img.put_root(flatten({{fat_short("SUB        ", 0x10, 20, 0)}, {fat_short("ROOT    TXT", 0x20, 30, 700)}}));
    f.img.put_clusters({20}, flatten({fat_image::dots(20, 0), {fat_short("INNER   TXT", 0x20, 21, 700)}}));
    f.img.chain({20});
    r.damage(f.img);
    f.open(r.truncate_to);
    log_capture log;
    EXPECT_EQ(open_and_walk(f.d, f.p, &f.w.ctx), 0) << r.what;
    // Every listed file can be copied without trouble.
    for (const file_entry *e = f.w.found.head; e != nullptr; e = e->next)
      f.copy(*e);
    EXPECT_FALSE(log.str().empty()) << r.what;
  }
}

} // namespace

namespace {

// A directory whose entry points back at an ancestor, and the deleted-files mode, on a FAT volume.
TEST(FatStage, AncestorLoopAndDeletedOnly) {
  fat_image img(UP_FAT16, 4096);
  img.put_root(flatten({fat_named(u"Photos", "PHOTOS     ", 0x10, 20, 0), {fat_short("ROOT    TXT", 0x20, 30, 5)},
                        deleted(fat_named(u"deleted in root.txt", "DELETE~1TXT", 0x20, 31, 5))}));
  img.chain({20});
  img.put_clusters({20}, flatten({fat_image::dots(20, 0), fat_named(u"2023", "2023       ", 0x10, 21, 0),
                                  {fat_short("A       JPG", 0x20, 32, 5)}}));
  img.chain({21});
  // /Photos/2023/back points at /Photos again.
  img.put_clusters({21}, flatten({fat_image::dots(21, 20), fat_named(u"back", "BACK       ", 0x10, 20, 0),
                                  {fat_short("B       JPG", 0x20, 33, 5)}, {fat_short("\xE5OLD    JPG", 0x20, 34, 5)}}));
  disk *d = mem_disk_open(img.bytes, "fat-loop");
  partition *p = make_partition(UP_FAT16, 0, img.bytes.size());
  {
    walk_fixture w;
    filesystem_stage(d, p, &w.ctx);
    EXPECT_EQ(names_of(w.found), (std::vector<std::string>{"/Photos/2023/B.JPG", "/Photos/2023/_OLD.JPG", "/Photos/A.JPG",
                                                            "/ROOT.TXT", "/deleted in root.txt"}));
  }
  {
    walk_fixture w;
    w.ctx.deleted_only = 1;
    filesystem_stage(d, p, &w.ctx);
    EXPECT_EQ(names_of(w.found), (std::vector<std::string>{"/Photos/2023/_OLD.JPG", "/deleted in root.txt"}));
  }
  free_partition(p);
  d->close(d);
}

} // namespace
