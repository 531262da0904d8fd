/*
 * Runs the exFAT reader against small volumes built in memory. Raw entry sets go straight to the
 * directory parser; whole images go through opening, listing, copying, the bitmap search and the
 * walk over folders. The volume tests share one path: clusters, FAT entries and bitmap bits are
 * written into an image, the image becomes a memory disk with a partition, opening fills a
 * context, and the reader is then called through the function pointers in that context. On damaged
 * volumes the log lines are part of the expected result. The last test feeds random bytes and
 * damaged images to both the FAT and the exFAT code.
 */
#include <algorithm>
#include <chrono>
#include <random>

#include <gtest/gtest.h>

#include "carve/search_space.h"
#include "fs/exfat.h"
#include "fs/fat.h"
#include "fs_test_util.h"
#include "support/fixtures.h"

namespace {

// Owns the entries the parser links into the list, so they are freed when a test leaves its scope,
// also after a failed ASSERT.
struct parsed {
  file_list list{nullptr, nullptr};
  ~parsed() { free_file_list(&list); }
};

// 100000 is the cluster limit given to the parser: a set that starts beyond it, such as the one at
// 200000 below, is dropped.
void parse(parsed &out, const std::vector<uint8_t> &bytes, uint32_t flags = LIST_FLAG_DELETED) {
  exfat_parse_dir_entries(bytes.data(), bytes.size(), flags, 0, 100000, &out.list, nullptr);
}

// A name entry holds 15 UTF-16 units, so the lengths sit on both sides of a boundary: 15 units
// take one entry, 16 take two, 47 take four, and 255, the longest name exFAT allows, take 17.
TEST(ExfatParse, NamesOfEveryLength) {
  const std::u16string n15 = u"fifteen_chars.x";                                   // one name entry
  const std::u16string n16 = u"sixteen_chars.xy";                                  // two
  const std::u16string n45 = u"A very long file name that exceeds thirty chars"; // 47: four
  const std::u16string cjk = u"项目进度报告与会议纪要汇总文件.docx";
  const std::u16string full(255, u'z');
  const auto bytes = flatten({exfat_set(n15, 0x20, 10, 1), exfat_set(n16, 0x20, 11, 2), exfat_set(n45, 0x20, 12, 3),
                              exfat_set(cjk, 0x21, 13, 4), exfat_set(full, 0x10, 14, 5)});
  parsed p;
  parse(p, bytes);
  EXPECT_EQ(names_of(p.list), (std::vector<std::string>{"fifteen_chars.x", "sixteen_chars.xy",
                                                         "A very long file name that exceeds thirty chars",
                                                         "项目进度报告与会议纪要汇总文件.docx", std::string(255, 'z')}));
  // Attribute 0x21 is archive plus read-only, so the write bits are gone and 0555 remains. The
  // directory attribute 0x10 of the 255-character name gives 0x4000 and 0755 instead. The inode is
  // the first cluster of the set.
  const file_entry *c = find_entry(p.list, "项目进度报告与会议纪要汇总文件.docx");
  EXPECT_EQ(c->mode, 0x8000u | 0555);
  EXPECT_EQ(c->inode, 13u);
  EXPECT_EQ(c->size, 4u);
  EXPECT_EQ(find_entry(p.list, std::string(255, 'z'))->mode, 0x4000u | 0755);
}

// Six sets go in and two come out. The empty file, with first cluster 0 and size 0, is left out
// just like the three damaged sets, and the parser has to find the next good set after each of
// them.
TEST(ExfatParse, DeletedSetsEmptyFilesAndDamage) {
  auto no_stream = exfat_set(u"no stream", 0x20, 20, 1);
  no_stream[1][0] = 0xC1; // the entry after the File entry is not a Stream Extension
  auto one_secondary = exfat_set(u"one", 0x20, 21, 1);
  // Byte 1 of the File entry counts the entries that follow it. A usable set needs at least two,
  // the stream and one name entry, so a count of 1 rejects it.
  one_secondary[0][1] = 1;
  auto far = exfat_set(u"far away", 0x20, 200000, 1); // beyond the last cluster
  const auto bytes = flatten({exfat_set(u"deleted photo.jpg", 0x20, 30, 62494, 0x03, true), exfat_set(u"empty.txt", 0x20, 0, 0),
                              no_stream, one_secondary, far, exfat_set(u"live.txt", 0x20, 31, 7)});
  parsed with, without;
  parse(with, bytes, LIST_FLAG_DELETED);
  parse(without, bytes, 0);
  EXPECT_EQ(names_of(with.list), (std::vector<std::string>{"deleted photo.jpg", "live.txt"}));
  EXPECT_EQ(with.list.head->entry_status, FILE_STATUS_DELETED);
  EXPECT_EQ(with.list.head->size, 62494u);
  EXPECT_EQ(names_of(without.list), (std::vector<std::string>{"live.txt"}));
}

// Times are packed as in FAT: the high half holds the year since 1980, month and day, the low half
// hour, minute and seconds divided by two. So 43 means 2023 and a seconds field of 6 means 12
// seconds. The expected values take these fields as UTC: 1681551012 is 09:30:12 on that day.
TEST(ExfatParse, TimesAndCutOffSets) {
  // created 2023-04-15 09:30:12, modified 2023-04-15 10:00:00, accessed 2023-04-16 00:00:00
  const uint32_t created = ((uint32_t)((43 << 9) | (4 << 5) | 15) << 16) | ((9 << 11) | (30 << 5) | 6);
  const uint32_t modified = ((uint32_t)((43 << 9) | (4 << 5) | 15) << 16) | (10 << 11);
  const uint32_t accessed = (uint32_t)((43 << 9) | (4 << 5) | 16) << 16;
  auto bytes = flatten({exfat_set(u"timed.txt", 0x20, 40, 1, 0x01, false, created, modified, accessed),
                        exfat_set(u"a name cut off by the end of the directory", 0x20, 41, 1)});
  // The name has 42 characters in three name entries of 15, 15 and 12. With the last one gone the
  // set still announces it, and the parser keeps the 30 characters it has instead of dropping the
  // file.
  bytes.resize(bytes.size() - 32); // the last name entry is missing
  parsed p;
  parse(p, bytes);
  ASSERT_EQ(names_of(p.list), (std::vector<std::string>{"timed.txt", "a name cut off by the end of t"}));
  EXPECT_EQ(p.list.head->ctime, 1681551012);
  EXPECT_EQ(p.list.head->mtime, 1681552800);
  EXPECT_EQ(p.list.head->atime, 1681603200);
}

// A volume with its disk, partition and context. A test fills img first and then calls open(); the
// other helpers need the context that open() sets up. With 2000 clusters the valid numbers run
// from 2 to 2001, as exFAT counts clusters from 2.
struct exfat_fixture {
  exfat_image img;
  disk *d = nullptr;
  partition *p = nullptr;
  walk_fixture w;
  explicit exfat_fixture(uint32_t clusters = 2000, uint32_t shift = 0) : img(clusters, shift) {}
  // Kept out of the constructor because the ASSERT macros of gtest return from the function they
  // stand in, which a constructor does not allow.
  void open() {
    d = mem_disk_open(img.bytes, "exfat-test");
    p = make_partition(UP_EXFAT, 0, img.bytes.size());
    ASSERT_EQ(exfat_open(d, p, &w.ctx), 0);
  }
  // Valid only after open(), which leaves the volume in private_data.
  exfat_volume *vol() { return static_cast<exfat_volume *>(w.ctx.private_data); }
  // Cluster 0 stands for the root directory. The names are copied into strings before the entries
  // are freed.
  std::vector<std::string> list(uint32_t cluster) {
    file_list l{nullptr, nullptr};
    w.ctx.get_dir(d, p, &w.ctx, cluster, &l);
    auto names = names_of(l);
    free_file_list(&l);
    return names;
  }
  // The entry carries only a first cluster and a size, so the reader has to work out the remaining
  // clusters itself. The buffer starts as 0xCC so that bytes the copy never writes show up in the
  // comparison.
  std::vector<uint8_t> copy(uint32_t first, uint64_t size) {
    file_entry e{};
    e.inode = first;
    e.size = size;
    std::vector<uint8_t> out(size, 0xCC);
    w.ctx.copy_to_memory(d, p, &w.ctx, &e, out.data());
    return out;
  }
  // Builds the expected contents: the clusters joined in the given order, then cut to the file
  // size, as the last cluster is seldom full. Three clusters of 512 bytes for a size of 1436 lose
  // their last 100 bytes.
  std::vector<uint8_t> cluster_bytes(const std::vector<uint32_t> &clusters, size_t size) {
    std::vector<uint8_t> out;
    for (uint32_t c : clusters)
      out.insert(out.end(), img.cluster(c), img.cluster(c) + img.cluster_size());
    out.resize(size);
    return out;
  }
  // Closes in the reverse order of open(), the context before the partition and disk it was opened
  // on. The null checks cover a test that stops before or inside open().
  ~exfat_fixture() {
    if (w.ctx.private_data != nullptr)
      w.ctx.close_dir(&w.ctx);
    if (p)
      free_partition(p);
    if (d)
      d->close(d);
  }
};

TEST(ExfatDir, LongChainedAndContiguousDirectories) {
  exfat_fixture f;
  // /chained: 40 clusters along the FAT, out of disk order; /contiguous: 3 clusters without a chain.
  std::vector<uint32_t> chain;
  for (uint32_t c = 100; c < 140; c++)
    chain.push_back(c);
  // Makes the chain run 102, 133, 104 and later 132, 103, 134, so reading the clusters in disk
  // order would join the wrong halves of sets that cross a cluster boundary.
  std::swap(chain[3], chain[33]);
  f.img.chain(chain);
  std::vector<std::vector<entry32>> many, few;
  // Each short name makes a set of 3 entries and a cluster holds 16, so 40 clusters with 640
  // entries take 213 sets. As 3 does not divide 16, many sets begin in one cluster and end in the
  // next.
  for (int i = 0; i < 40 * 16 / 3; i++)
    many.push_back(exfat_set(u"file" + std::u16string(1, (char16_t)(u'A' + i % 26)) + u".txt", 0x20, 500, 1));
  f.img.put_clusters(chain, flatten(many));
  // 15 sets of 3 entries are 45 of the 48 entries in three clusters, so a listing that stopped
  // after the first cluster would come out short.
  for (int i = 0; i < 15; i++)
    few.push_back(exfat_set(u"c" + std::u16string(1, (char16_t)(u'a' + i)), 0x20, 501, 1));
  f.img.put_clusters({200, 201, 202}, flatten(few)); // FAT entries stay 0
  f.img.put_root(flatten({exfat_set(u"chained", 0x10, 100, 40 * 512, 0x01),
                          exfat_set(u"contiguous", 0x10, 200, 3 * 512, 0x03)}));
  f.open();
  EXPECT_EQ(f.list(0), (std::vector<std::string>{"chained", "contiguous"}));
  EXPECT_EQ(f.list(100).size(), many.size());
  EXPECT_EQ(f.list(200).size(), 15u);
}

TEST(ExfatDir, LoopsAndBadClusters) {
  exfat_fixture f;
  std::vector<std::vector<entry32>> sets;
  for (int i = 0; i < 6; i++)
    sets.push_back(exfat_set(u"loop", 0x20, 500, 1)); // 18 entries: more than one cluster
  // The two FAT entries point at each other. The sixth set has its File entry as the last of
  // cluster 300 and its other two entries in 301, so the second cluster must be read once, and the
  // first not again.
  f.img.set_fat(300, 301);
  f.img.set_fat(301, 300);
  f.img.put_clusters({300, 301}, flatten(sets));
  f.open();
  log_capture log;
  EXPECT_EQ(f.list(300).size(), 6u);
  EXPECT_TRUE(log.has("exFAT: directory chain comes back to cluster 300.\n"));
  // 0xFFFFFFFF is the end-of-chain mark and 5000 lies past the last cluster 2001: neither can be
  // read as a directory, and both give an empty list.
  EXPECT_TRUE(f.list(0xFFFFFFFF).empty());
  EXPECT_TRUE(f.list(5000).empty());
}

// A deleted directory whose chain is gone: free clusters after its first one that hold entry sets
// continue it; the data of the files it lists, and other free clusters, are stepped over; a cluster
// the bitmap marks as used ends it.
TEST(ExfatDir, DeletedDirectoryReadsOnOverFreeClusters) {
  // Sets of 4 entries (names of 16 to 30 characters): 4 sets fill a 512-byte cluster.
  auto sets = [](const char16_t *stem, int count, uint32_t first) {
    // Set number i claims the single cluster first + i as its data, which is what lets the
    // directory reader know which clusters belong to listed files.
    std::vector<std::vector<entry32>> out;
    for (int i = 0; i < count; i++)
      out.push_back(exfat_set(std::u16string(stem) + u" number " + (char16_t)(u'a' + i) + u".jpg", 0x20, first + i, 512,
                              0x01, true));
    return flatten(out);
  };
  // 0x41 is also the type byte of a deleted name entry, but with no File entry ahead of it no set
  // can start here.
  const std::vector<uint8_t> data(512, 'A');
  // Contents of one cluster after the directory's first, and whether the bitmap marks it as in
  // use.
  struct cluster_state {
    std::vector<uint8_t> bytes;
    bool used;
  };
  struct {
    const char *what;
    cluster_state c304, c305;
    // Four names from cluster 300 plus those of the clusters reached after it: 4 + 0 + 2 = 6 in
    // the first case, 4 + 4 + 1 = 9 in the second, and only the first 4 when a used cluster ends
    // the directory.
    size_t listed;
  } cases[] = {
      {"file data stepped over, then entry sets up to the end mark", {data, false}, {sets(u"second cluster", 2, 600), false}, 6},
      {"a full cluster of sets, then more", {sets(u"second cluster", 4, 600), false}, {sets(u"third cluster", 1, 700), false}, 9},
      {"the next cluster is in use", {sets(u"second cluster", 4, 600), true}, {sets(u"third cluster", 1, 700), false}, 4},
      {"a used cluster after file data", {data, false}, {sets(u"second cluster", 2, 600), true}, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    exfat_fixture f;
    // The first cluster lists four files: three whose data is in clusters 301 to 303, which hold
    // bytes that look like entry sets, and one elsewhere.
    std::vector<uint8_t> first = sets(u"first cluster", 3, 301);
    const std::vector<uint8_t> last = sets(u"elsewhere", 1, 800);
    first.insert(first.end(), last.begin(), last.end());
    f.img.put_clusters({300}, first);
    // Twelve sets of four entries fill the three clusters exactly. If one were taken for a part of
    // the directory, the count would rise by at least 4.
    f.img.put_clusters({301, 302, 303}, sets(u"not an entry set", 12, 900));
    f.img.put_clusters({304}, c.c304.bytes);
    f.img.put_clusters({305}, c.c305.bytes);
    if (c.c304.used)
      f.img.set_used(304);
    if (c.c305.used)
      f.img.set_used(305);
    // The entry gives a size of one cluster and no FAT entry is set, so whatever is listed beyond
    // four names comes from reading on over free clusters.
    f.img.put_root(flatten({exfat_set(u"gone", 0x10, 300, 512, 0x01, true)}));
    f.open();
    EXPECT_EQ(f.list(0), (std::vector<std::string>{"gone"}));
    EXPECT_EQ(f.list(300).size(), c.listed);
  }
}

TEST(ExfatCopy, ChainsDeletedAndContiguousFiles) {
  exfat_fixture f;
  // Each cluster is filled with its own number, so a wrong cluster or a wrong order changes the
  // copied bytes.
  for (uint32_t c = 40; c < 80; c++)
    f.img.fill(c, (uint8_t)c);
  f.img.fill(2001, 9); // the last cluster of the heap
  f.img.chain({40, 45, 42});
  f.img.chain({51}); // another file's cluster inside a deleted one
  f.img.chain({61, 75}); // stale chain over a contiguous file's clusters
  f.img.chain({2000, 2001});
  f.img.put_root(flatten({exfat_set(u"contiguous.bin", 0x20, 60, 3 * 512, 0x03)}));
  f.open();
  f.list(0); // the listing tells which files have no FAT chain
  struct row {
    const char *what;
    uint32_t first;
    uint64_t size;
    // Clusters expected in reading order. Cluster 50 has a FAT entry of 0, so its file is taken
    // from the clusters after it that are in no chain: 51 is stepped over, which gives 50, 52, 53.
    // The contiguous file keeps 61 although that one is chained too, because the listing recorded
    // its flag 0x03.
    std::vector<uint32_t> clusters;
  } rows[] = {
      {"fragmented chain", 40, 3 * 512 - 100, {40, 45, 42}},
      {"deleted file stepping over a chained cluster", 50, 3 * 512, {50, 52, 53}},
      {"contiguous file whatever the FAT says", 60, 3 * 512, {60, 61, 62}},
      {"chain into the last cluster", 2000, 1000, {2000, 2001}},
  };
  for (const row &r : rows)
    EXPECT_EQ(f.copy(r.first, r.size), f.cluster_bytes(r.clusters, r.size)) << r.what;
}

TEST(ExfatCopy, ToFile) {
  exfat_fixture f;
  f.img.fill(70, 1);
  f.img.chain({70});
  f.open();
  const std::string dir = scratch_dir("exfat_copy");
  // The context keeps a plain pointer, so dir has to outlive the copy.
  f.w.ctx.local_dir = dir.c_str();
  // Only the last part of the name is used below local_dir; the folder "Camera Uploads" is not
  // made there.
  std::string name = "/Camera Uploads/photo.jpg";
  file_entry e{};
  e.name = name.data();
  e.inode = 70;
  e.size = 300;
  ASSERT_EQ(f.w.ctx.copy_file(f.d, f.p, &f.w.ctx, &e), 0);
  EXPECT_EQ(read_file_bytes(dir + "/photo.jpg"), f.cluster_bytes({70}, 300));
}

TEST(ExfatTable, NextClusterAndOpenErrors) {
  exfat_fixture f;
  // A FAT sector of 512 bytes holds 128 entries, so 127 is the last of one sector and 128 the
  // first of the next. The value comes back as stored, even when it lies far outside the volume,
  // so range checks are left to the callers.
  f.img.set_fat(127, 0x12345678);
  f.img.set_fat(128, 0xFFFFFFFF);
  f.open();
  EXPECT_EQ(exfat_get_next_cluster(f.d, f.p, f.vol(), 127), 0x12345678u);
  EXPECT_EQ(exfat_get_next_cluster(f.d, f.p, f.vol(), 128), 0xFFFFFFFFu);

  struct row {
    const char *what;
    // Offset of the boot sector byte to overwrite with value. Shifts are powers of two: 40 would
    // mean sectors of 2^40 bytes.
    size_t at;
    uint8_t value;
    // New length of the image, or 0 to keep it whole. 300 bytes are less than one boot sector, so
    // the read itself fails.
    size_t truncate;
    const char *message;
  } rows[] = {
      {"signature", 510, 0, 0, "Not an exFAT boot sector.\n"},
      {"name", 3, 'N', 0, "Not an exFAT boot sector.\n"},
      {"sector shift", 108, 40, 0, "exFAT: bad sector or cluster size"},
      {"cluster shift", 109, 20, 0, "exFAT: bad sector or cluster size"},
      {"short image", 0, 0xEB, 300, "Can't read exFAT boot sector.\n"},
  };
  for (const row &r : rows) {
    // A fresh copy for each row, so that one kind of damage does not hide the next.
    std::vector<uint8_t> bytes = f.img.bytes;
    bytes[r.at] = r.value;
    if (r.truncate)
      bytes.resize(r.truncate);
    disk *d = mem_disk_open(bytes, "exfat-bad");
    partition *p = make_partition(UP_EXFAT, 0, bytes.size());
    walk_fixture w;
    log_capture log;
    EXPECT_EQ(exfat_open(d, p, &w.ctx), -1) << r.what;
    EXPECT_TRUE(log.has(r.message)) << r.what << ": " << log.str();
    free_partition(p);
    d->close(d);
  }
}

TEST(ExfatUsedSpace, BitmapRunsLeaveTheSearchSpace) {
  exfat_image img(2000, 1); // 1 KiB clusters
  // 10 to 12 form one run, 20 stands alone and 2001 is the last cluster of the volume. The image
  // itself already marks 2 to 4 as used, the root directory among them.
  for (uint32_t c : {10u, 11u, 12u, 20u, 2001u})
    img.set_used(c);
  disk *d = mem_disk_open(img.bytes, "exfat-used");
  partition *p = make_partition(UP_EXFAT, 0, img.bytes.size());
  list_search_space space;
  search_space_add_untagged(&space, 0, img.bytes.size() - 1);
  log_capture log;
  // The return value is the cluster size, which here is 1024.
  EXPECT_EQ(exfat_remove_used_space(&space, p, d), 1024u);
  EXPECT_TRUE(log.has("exfat_remove_used_space\n"));
  std::vector<std::pair<uint64_t, uint64_t>> left;
  for (const alloc_data_t *r = space.head; r != nullptr; r = r->next)
    left.push_back({r->start, r->end});
  // The ends of the ranges are inclusive, hence the - 1. Space before cluster 2 (boot sector, FAT)
  // stays in the search, and nothing is left after c2001 because the image ends with that cluster.
  const uint64_t c2 = img.cluster_offset(2), c5 = img.cluster_offset(5), c10 = img.cluster_offset(10),
                 c13 = img.cluster_offset(13), c20 = img.cluster_offset(20), c21 = img.cluster_offset(21),
                 c2001 = img.cluster_offset(2001);
  EXPECT_EQ(left, (std::vector<std::pair<uint64_t, uint64_t>>{
                      {0, c2 - 1}, {c5, c10 - 1}, {c13, c20 - 1}, {c21, c2001 - 1}}));
  search_space_free(&space);

  // Without a bitmap entry in the root directory nothing is removed and the block size is 0.
  search_space_add_untagged(&space, 0, img.bytes.size() - 1);
  // The bitmap entry is the first of the root directory. Zeroing its 32 bytes also puts an end
  // mark there, so the search stops at once.
  std::memset(img.cluster(img.root_cluster), 0, 32);
  // A second disk over the changed image; the partition can be reused since the size is the same.
  disk *d2 = mem_disk_open(img.bytes, "exfat-nobitmap");
  EXPECT_EQ(exfat_remove_used_space(&space, p, d2), 0u);
  EXPECT_TRUE(log.has("exFAT: Can't find bitmap.\n"));
  ASSERT_NE(space.head, nullptr);
  EXPECT_EQ(space.head->start, 0u);
  EXPECT_EQ(space.head->end, img.bytes.size() - 1);
  EXPECT_EQ(space.head->next, nullptr);
  search_space_free(&space);
  d2->close(d2);
  free_partition(p);
  d->close(d);
}

// A boot sector that counts far more clusters than the partition holds: the bitmap walk stops at the
// partition's end (it used to go on for every counted cluster, billions of them).
TEST(ExfatUsedSpace, ClusterCountBeyondThePartitionIsBounded) {
  exfat_image img(2000, 1);
  img.set_used(10);
  // The cluster count is a little-endian 32-bit value at bytes 92 to 95, so the low byte comes
  // first.
  img.bytes[92] = 0xF5; // 0xFFFFFFF5 clusters
  img.bytes[93] = img.bytes[94] = img.bytes[95] = 0xFF;
  disk *d = mem_disk_open(img.bytes, "exfat-count");
  partition *p = make_partition(UP_EXFAT, 0, img.bytes.size());
  list_search_space space;
  search_space_add_untagged(&space, 0, img.bytes.size() - 1);
  log_capture log;
  // The steady clock is not moved by changes of the system time, so the limit measures only the
  // walk.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exfat_remove_used_space(&space, p, d), 1024u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(log.has("exFAT: 4294967284 clusters counted, 2000 fit in the partition\n")) << log.str();
  std::vector<std::pair<uint64_t, uint64_t>> left;
  for (const alloc_data_t *r = space.head; r != nullptr; r = r->next)
    left.push_back({r->start, r->end});
  // Cluster 2001 is not marked in this image, so the last range runs on to the end of the
  // partition.
  const uint64_t c2 = img.cluster_offset(2), c5 = img.cluster_offset(5), c10 = img.cluster_offset(10),
                 c11 = img.cluster_offset(11);
  EXPECT_EQ(left, (std::vector<std::pair<uint64_t, uint64_t>>{{0, c2 - 1}, {c5, c10 - 1}, {c11, img.bytes.size() - 1}}));
  search_space_free(&space);
  free_partition(p);
  d->close(d);
}

// PC partition type 0x07 is shared by NTFS and exFAT, so the type alone does not settle the
// filesystem: opening has to go on to exFAT when NTFS does not fit.
TEST(ExfatStage, PcPartitionOfType07OpensAsExfat) {
  exfat_image img;
  img.put_root(flatten({exfat_set(u"hello.txt", 0x20, 100, 5)}));
  // A start other than 0 makes a read that leaves out the partition offset land in zeros.
  std::vector<uint8_t> bytes((1 << 20) + img.bytes.size(), 0); // the partition starts at 1 MiB
  std::copy(img.bytes.begin(), img.bytes.end(), bytes.begin() + (1 << 20));
  disk *d = mem_disk_open(bytes, "exfat-07");
  partition *p = make_partition(UP_UNKNOWN, 1 << 20, img.bytes.size(), &arch_i386);
  p->part_type_i386 = 0x07;
  walk_fixture w;
  {
    log_capture log; // the NTFS open fails first
    ASSERT_EQ(open_dir_context(d, p, &w.ctx), 0);
  }
  EXPECT_EQ(w.ctx.get_dir, exfat_list_dir);
  // Opening leaves the root directory in current_inode, where the walk starts.
  dir_partition(d, p, &w.ctx, w.ctx.current_inode);
  EXPECT_EQ(names_of(w.found), (std::vector<std::string>{"/hello.txt"}));
  free_partition(p);
  d->close(d);
}

TEST(ExfatDamaged, StageFinishesWithLogLines) {
  struct row {
    const char *what;
    // Applied after the normal contents are in place, so it can replace them: the first row puts a
    // new root directory over the old one, with a file of 900000 bytes that starts in the last
    // cluster.
    void (*damage)(exfat_image &);
    size_t truncate_to;
  } rows[] = {
      {"clusters out of range",
       [](exfat_image &img) { img.put_root(flatten({exfat_set(u"dir", 0x10, 1999, 512), exfat_set(u"far", 0x20, 2001, 900000)})); }, 0},
      {"FAT loop",
       [](exfat_image &img) {
         img.set_fat(img.root_cluster, 100);
         img.set_fat(100, img.root_cluster);
       },
       0},
      {"zeroed FAT", [](exfat_image &img) { std::fill(img.bytes.begin() + 24 * 512, img.bytes.begin() + img.heap_offset * 512, 0); }, 0},
      {"truncated image", [](exfat_image &) {}, 20000},
  };
  for (const row &r : rows) {
    exfat_image img;
    img.put_root(flatten({exfat_set(u"sub", 0x10, 100, 512), exfat_set(u"file.bin", 0x20, 101, 3000)}));
    img.put_clusters({100}, flatten({exfat_set(u"inner.txt", 0x20, 110, 100)}));
    img.chain({100});
    r.damage(img);
    std::vector<uint8_t> bytes = img.bytes;
    if (r.truncate_to)
      bytes.resize(r.truncate_to);
    disk *d = mem_disk_open(bytes, "exfat-damaged");
    // Takes the full size even when the bytes were cut to 20000, so the reader is led past the end
    // of the disk.
    partition *p = make_partition(UP_EXFAT, 0, img.bytes.size());
    walk_fixture w;
    log_capture log;
    filesystem_stage(d, p, &w.ctx);
    for (const file_entry *e = w.found.head; e != nullptr; e = e->next) {
      // A damaged size can be huge, so at most 1 MiB is copied. The size in the copied entry must
      // match the buffer, as it tells the copy how much to write.
      std::vector<uint8_t> out(std::min<uint64_t>(e->size, 1 << 20));
      file_entry small = *e;
      small.size = out.size();
      w.ctx.copy_to_memory(d, p, &w.ctx, &small, out.data());
    }
    EXPECT_FALSE(log.str().empty()) << r.what;
    free_partition(p);
    d->close(d);
  }
}

} // namespace

namespace {

// Random directory bytes and randomly damaged volumes: the parsers and the stage end without a crash
// (the sanitizer builds check the memory accesses).
TEST(FsRobustness, RandomBytesAndDamagedVolumes) {
  // The seed is fixed, and the standard defines the output of mt19937, so a failing round can be
  // repeated.
  std::mt19937 rng(12345);
  for (int round = 0; round < 300; round++) {
    std::vector<uint8_t> bytes(rng() % 4096);
    // About a quarter of the bytes become 0xE5, the FAT mark for a deleted entry, another quarter
    // 0x0F, the attribute of a long name entry, and the rest are random, so the parser gets past
    // its first checks often.
    for (auto &b : bytes)
      b = (uint8_t)(rng() % 4 == 0 ? 0xE5 : rng() % 3 == 0 ? 0x0F : rng());
    file_list a{nullptr, nullptr}, b{nullptr, nullptr};
    fat_parse_dir_entries(bytes.data(), bytes.size(), LIST_FLAG_DELETED | (round % 3 == 0 ? LIST_FLAG_FAT12 : 0), 0, &a);
    // A fifth of the bytes become 0x85, 0xC0 or 0xC1, the exFAT types for File, Stream Extension
    // and File Name entries.
    for (auto &x : bytes)
      if (rng() % 5 == 0)
        x = (uint8_t)(0x80 | (rng() % 2 ? 0x05 : rng() % 2 ? 0x40 : 0x41));
    exfat_parse_dir_entries(bytes.data(), bytes.size(), LIST_FLAG_DELETED, 0, 1000, &b, nullptr);
    free_file_list(&a);
    free_file_list(&b);
  }
  for (int round = 0; round < 60; round++) {
    const bool exfat = round % 2 == 1;
    std::vector<uint8_t> bytes;
    if (exfat) {
      exfat_image img(600);
      img.put_root(flatten({exfat_set(u"sub", 0x10, 100, 1024), exfat_set(u"file.bin", 0x20, 101, 3000)}));
      // The inner folder "x" points back at cluster 4, the root directory, so the folders form a
      // cycle even before the damage. The FAT image below does the same with "LOOP", which points
      // at its own folder.
      img.put_clusters({100, 101}, flatten({exfat_set(u"inner.txt", 0x20, 110, 100), exfat_set(u"x", 0x10, 4, 512)}));
      img.chain({100, 101});
      bytes = img.bytes;
      // Damage the FAT, the root directory and the subdirectory.
      for (int k = 0; k < 40; k++) {
        const size_t at = rng() % 3 == 0 ? 24 * 512 + rng() % 4096 : img.cluster_offset(rng() % 2 ? 4 : 100) + rng() % 1024;
        bytes[at] = (uint8_t)rng();
      }
    } else {
      fat_image img(UP_FAT16, 2048);
      img.put_root(flatten({fat_named(u"Sub folder", "SUBFOL~1   ", 0x10, 20, 0), {fat_short("ROOT    TXT", 0x20, 30, 700)}}));
      img.put_clusters({20, 21}, flatten({fat_image::dots(20, 0), fat_named(u"inner file.txt", "INNERF~1TXT", 0x20, 22, 900),
                                          deleted(fat_named(u"deleted file.txt", "DELETE~1TXT", 0x20, 23, 1200)),
                                          {fat_short("LOOP       ", 0x10, 20, 0)}}));
      img.chain({20, 21});
      bytes = img.bytes;
      for (int k = 0; k < 40; k++) {
        // As for exFAT, a third of the hits go to the FAT; the others are split between the root
        // directory and the subdirectory.
        const size_t at = rng() % 3 == 0 ? 512 + rng() % 2048 : rng() % 2 ? img.root_offset() + rng() % 512 : img.cluster_offset(20) + rng() % 1024;
        bytes[at] = (uint8_t)rng();
      }
    }
    // Here the partition shrinks with the disk, unlike in the test of damaged volumes above, so
    // structures point outside both.
    if (round % 7 == 0)
      bytes.resize(bytes.size() / 2);
    disk *d = mem_disk_open(bytes, "fuzzed");
    partition *p = make_partition(exfat ? UP_EXFAT : UP_FAT16, 0, bytes.size());
    walk_fixture w;
    log_capture log;
    filesystem_stage(d, p, &w.ctx);
    for (const file_entry *e = w.found.head; e != nullptr; e = e->next) {
      file_entry small = *e;
      // The cap of 64 KiB keeps a damaged size from asking for a huge buffer.
      small.size = std::min<uint64_t>(e->size, 1 << 16);
      std::vector<uint8_t> out(small.size);
      if (w.ctx.copy_to_memory != nullptr)
        w.ctx.copy_to_memory(d, p, &w.ctx, &small, out.data());
    }
    free_partition(p);
    d->close(d);
  }
}

} // namespace
