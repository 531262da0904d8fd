// The shared NTFS fixtures: the walk and the record scan against the manifests, the record copies
// against the manifests' hashes, and the deleted list against ntfsundelete.
#include <filesystem>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "fs/ntfs/ntfs_image.h"
#include "fs/ntfs/ntfs_test_util.h"
#include "support/fixtures.h"

namespace {

// One row of the manifest as the tests use it. recoverable comes from fs_recoverable_expected and
// picks the files whose copies are hashed, while record stays 0 when the manifest gives no record
// number.
struct manifest_file {
  std::string path;
  uint64_t size;
  bool deleted;
  bool recoverable;
  std::string sha256;
  uint64_t record;
};

// Where one volume lies in its image, in bytes, and which manifest rows belong to it: partition
// must equal the manifest's own partition value. pc is passed on to ntfs_test_partition and also
// names the test instance.
struct fixture_case {
  const char *image;
  int partition;
  uint64_t offset;
  uint64_t size;
  bool pc;
};

// The second volume starts 81 MiB into its disk and is 79 MiB long (84934656 and 82837504 bytes).
// Both values are multiples of 512, which the dd copy below relies on.
const fixture_case CASES[] = {
    {"ntfs", 0, 0, 100663296, false},
    {"mbr-disk", 1, 84934656, 82837504, true},
};

// The manifest's files of one partition, read with jq.
std::vector<manifest_file> manifest_files(const std::string &name, int partition, std::string *why) {
  std::vector<manifest_file> out;
  // The callers skip their test on an empty list and print why, so each failure here sets it
  // before returning nothing.
  if (!have_program("jq")) {
    *why = "jq is not installed";
    return out;
  }
  const std::string manifest = std::string(KOVRINTA_FIXTURES_DIR) + "/" + name + ".manifest.json";
  std::string text;
  // @tsv prints one line per file with the columns in the order they are read below. The "// 0"
  // turns a missing record into a number that stoull can parse.
  const std::string cmd = "jq -r '.files[] | select(.partition == " + std::to_string(partition) +
                          ") | [.path, .size, .deleted, .fs_recoverable_expected, .sha256, (.record // 0)] | @tsv' '" +
                          manifest + "'";
  if (run_command(cmd, &text) != 0) {
    *why = "jq could not read " + manifest;
    return out;
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    // Splitting at tabs instead of using >> keeps paths with spaces whole.
    manifest_file f{};
    std::string size, deleted, recoverable, record;
    std::getline(fields, f.path, '\t');
    std::getline(fields, size, '\t');
    std::getline(fields, deleted, '\t');
    std::getline(fields, recoverable, '\t');
    std::getline(fields, f.sha256, '\t');
    std::getline(fields, record, '\t');
    // stoull throws on an empty field, so a row without a size stops the test instead of counting
    // as 0 bytes.
    f.size = std::stoull(size);
    f.deleted = deleted == "true";
    f.recoverable = recoverable == "true";
    f.record = std::stoull(record);
    out.push_back(f);
  }
  return out;
}

// Keeps a stream suffix: "/d/a.txt:s" gives "a.txt:s". Without a slash, rfind returns npos, npos +
// 1 wraps to 0 and the whole string comes back.
std::string last_component(const std::string &path) { return path.substr(path.rfind('/') + 1); }

class NtfsFixture : public ::testing::TestWithParam<fixture_case> {};

TEST_P(NtfsFixture, ListsEveryLiveAndDeletedFileWithItsPathAndSize) {
  const fixture_case &c = GetParam();
  REQUIRE_FIXTURE(image, c.image);
  std::string why;
  const std::vector<manifest_file> files = manifest_files(c.image, c.partition, &why);
  if (files.empty())
    GTEST_SKIP() << why;
  ntfs_run_context run(open_image(image), ntfs_test_partition(c.offset, c.size, c.pc));
  run.stage(0);
  const std::vector<found_file> found = list_of(&run.found);
  for (const manifest_file &f : files) {
    const found_file *e = find_name(found, f.path);
    ASSERT_NE(e, nullptr) << f.path << " is not listed";
    EXPECT_EQ(e->size, f.size) << f.path;
    // The top four bits of the mode hold the file type, and 0x8000 is a regular file.
    EXPECT_EQ((e->mode & 0xF000), 0x8000u) << f.path;
    if (f.record != 0) {
      EXPECT_EQ(e->inode, f.record) << f.path;
    }
    // Named streams of live files carry status 4.
    const bool stream = last_component(f.path).find(':') != std::string::npos;
    // Deleted is tested first because a deleted named stream carries the plain deleted status;
    // only live entries tell streams apart.
    if (f.deleted) {
      EXPECT_EQ(e->status, FILE_STATUS_DELETED) << f.path;
    } else {
      EXPECT_EQ(e->status, stream ? 4u : 0u) << f.path;
    }
  }
  // Nothing of the file system's own records is listed.
  for (const found_file &e : found) {
    // NTFS reserves records 0 to 15 for its own metadata files, so user files start at 16 or
    // later.
    EXPECT_GE(e.inode, 16u) << e.name;
    EXPECT_NE(e.name.find("/$"), 0u) << e.name;
  }
}

TEST_P(NtfsFixture, DeletedOnlyListsJustTheRecordScan) {
  const fixture_case &c = GetParam();
  REQUIRE_FIXTURE(image, c.image);
  std::string why;
  const std::vector<manifest_file> files = manifest_files(c.image, c.partition, &why);
  if (files.empty())
    GTEST_SKIP() << why;
  ntfs_run_context run(open_image(image), ntfs_test_partition(c.offset, c.size, c.pc));
  run.stage(1);
  const std::vector<found_file> found = list_of(&run.found);
  size_t deleted = 0;
  for (const manifest_file &f : files) {
    if (!f.deleted)
      continue;
    deleted++;
    EXPECT_NE(find_name(found, f.path), nullptr) << f.path;
  }
  // Each deleted path was found above, so equal counts also rule out live files and surplus
  // entries.
  EXPECT_EQ(found.size(), deleted);
}

TEST_P(NtfsFixture, RecordCopiesReproduceEveryRecoverableFile) {
  const fixture_case &c = GetParam();
  REQUIRE_FIXTURE(image, c.image);
  std::string why;
  const std::vector<manifest_file> files = manifest_files(c.image, c.partition, &why);
  if (files.empty())
    GTEST_SKIP() << why;
  ntfs_run_context run(open_image(image), ntfs_test_partition(c.offset, c.size, c.pc));
  run.stage(0);
  const std::vector<found_file> found = list_of(&run.found);
  size_t checked = 0;
  for (const manifest_file &f : files) {
    if (!f.recoverable)
      continue;
    const found_file *e = find_name(found, f.path);
    ASSERT_NE(e, nullptr) << f.path;
    // A record copy writes all streams of the record, so each checked entry gets a directory of
    // its own, numbered by checked.
    const std::string out = scratch_dir(std::string("ntfs-copy-") + c.image + "-" + std::to_string(checked));
    // local_dir only borrows the characters of out, which dies with this iteration. The next one
    // sets it again, and it is cleared after the loop.
    run.ctx.local_dir = out.c_str();
    ASSERT_EQ(undelete_record_to_dir(&run.ctx, e->inode), 0) << f.path;
    EXPECT_EQ(sha256_file(out + "/" + last_component(f.path)), f.sha256) << f.path;

    // The preview's copy gives the same bytes for the file's own (unnamed) stream.
    if (last_component(f.path).find(':') == std::string::npos) {
      std::vector<uint8_t> buffer(f.size);
      ASSERT_EQ(undelete_record_to_memory(buffer.data(), buffer.size(), &run.ctx, e->inode), 0) << f.path;
      EXPECT_EQ(sha256_bytes(buffer.data(), buffer.size()), f.sha256) << f.path;
    }
    checked++;
  }
  // Without this, a manifest with no recoverable file would pass having compared nothing.
  EXPECT_GT(checked, 0u);
  run.ctx.local_dir = nullptr;
}

// Every record that ntfsundelete finds recoverable is in our deleted list, same name and size.
TEST_P(NtfsFixture, DeletedListAgreesWithNtfsundelete) {
  const fixture_case &c = GetParam();
  REQUIRE_FIXTURE(image, c.image);
  if (!have_program("ntfsundelete"))
    GTEST_SKIP() << "ntfsundelete (ntfs-3g) is not installed";
  std::string volume = image;
  // ntfsundelete expects the volume at byte 0 of its input, so a partition is first cut out of the
  // disk. For the MBR image dd skips 165888 sectors and copies 161792.
  if (c.offset != 0) {
    volume = scratch_dir(std::string("ntfs-undelete-") + c.image) + "/volume.img";
    const std::string dd = "dd if='" + image + "' of='" + volume + "' bs=512 skip=" + std::to_string(c.offset / 512) +
                           " count=" + std::to_string(c.size / 512) + " status=none";
    ASSERT_EQ(run_command(dd, nullptr), 0);
  }
  std::string text;
  ASSERT_EQ(run_command("PATH=\"$PATH:/sbin:/usr/sbin\" ntfsundelete --scan --force '" + volume + "' 2>/dev/null", &text), 0);

  ntfs_run_context run(open_image(image), ntfs_test_partition(c.offset, c.size, c.pc));
  run.stage(1);
  const std::vector<found_file> found = list_of(&run.found);

  std::istringstream in(text);
  std::string line;
  int oracle = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string inode, flags, percent, date, time, size, name;
    if (!(f >> inode >> flags >> percent >> date >> time >> size))
      continue;
    // Headings and summary lines are dropped here: a result row starts with a record number and
    // has a percentage in its third column.
    if (inode.empty() || !isdigit((unsigned char)inode[0]) || percent.back() != '%')
      continue;
    // The name is the rest of the line, since it may contain spaces.
    std::getline(f >> std::ws, name);
    // stoi stops at the percent sign, so "100%" gives 100. Rows at 0 are left out of the
    // comparison.
    if (std::stoi(percent) == 0)
      continue;
    oracle++;
    bool matched = false;
    for (const found_file &e : found) {
      const std::string want = name == "<none>" ? "inode_" + inode : name;
      if (e.inode == std::stoul(inode) && last_component(e.name) == want && e.size == std::stoull(size))
        matched = true;
    }
    EXPECT_TRUE(matched) << "ntfsundelete: " << line;
  }
  EXPECT_GT(oracle, 0);
}

INSTANTIATE_TEST_SUITE_P(Images, NtfsFixture, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<fixture_case> &info) {
                           // Test names must be unique within a suite, so this works while the
                           // cases differ in pc.
                           return std::string(info.param.pc ? "MbrDisk" : "Ntfs");
                         });

} // namespace
