// Volumes made for one situation each: the walk's naming rules, the record scan's rules, and the
// record copies of streams that are resident, non-resident, sparse or only partly mapped.
#include <filesystem>
#include <numeric>

#include <gtest/gtest.h>

#include "disk/byte_order.h"
#include "fs/ntfs/ntfs_image.h"
#include "fs/ntfs/ntfs_test_util.h"
#include "fs/ntfs_record.h"
#include "support/fixtures.h"

namespace {

// Builds a small NTFS image for each test and checks what the stage lists and what the copy
// functions bring back from it. A test writes files and patches MFT records through img_, calls
// stage(), which closes the image and opens it again as a disk, then compares the found list and
// the copied bytes. Changes to the volume must come before stage(), since the run reads the closed
// image. Stage argument 0 is used for live files and 1 for deleted ones. Tests that export a
// deleted file note its record number before removing it, because the path is gone afterwards.
constexpr uint64_t VOLUME_SIZE = 16 << 20;

// Gives content in which a misplaced sector shows up. The term i * 7 alone repeats after 256
// bytes, so sectors would look alike; i >> 9 shifts the values by one per 512 bytes. With seed 1,
// byte 0 is 1, byte 1 is 8 and byte 512 is 2.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++)
    v[i] = (uint8_t)(seed + i * 7 + (i >> 9));
  return v;
}

// The first unnamed data attribute header of a record.
ntfs_attr_header data_attr(const std::vector<uint8_t> &rec, const std::string &name = "") {
  std::vector<ntfs_attr_header> attrs;
  // The attributes are parsed afresh from the record bytes, so the offsets in the result fit this
  // copy of the record and can be used to patch it.
  ntfs_record_attributes(rec.data(), rec.size(), &attrs);
  for (const ntfs_attr_header &a : attrs) {
    if (a.type != NTFS_ATTR_DATA)
      continue;
    std::string n;
    // Unnamed attributes have name_length 0 and give an empty string, which is what the default
    // argument matches.
    ntfs_name_to_utf8(rec.data() + a.offset + a.name_offset, a.name_length, &n);
    if (n == name)
      return a;
  }
  // ADD_FAILURE marks the test as failed but does not stop it, so the caller still gets a
  // value-initialised header and runs on.
  ADD_FAILURE() << "no data attribute " << name;
  return {};
}

// Fixture that gives each test its own scratch folder and a 16 MiB volume. Tests fill the volume
// through img_ and hand over to stage(), and the returned run context then owns the opened disk
// and partition.
class NtfsVolume : public ::testing::Test {
protected:
  void SetUp() override {
    // The folder is named after the running test, so two tests of this fixture do not write into
    // the same one.
    dir_ = scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    img_ = std::make_unique<ntfs_image>(dir_ + "/volume.img", VOLUME_SIZE);
    // A skip in SetUp also keeps the test body from running, so a machine that cannot make the
    // image reports a skip and not a failure.
    if (!img_->ok())
      GTEST_SKIP() << img_->why();
  }
  // Closes the image and runs the stage over it.
  std::unique_ptr<ntfs_run_context> stage(uint32_t deleted_only) {
    // The close comes first so that the volume is complete in the file before open_image reads it.
    EXPECT_TRUE(img_->close());
    // The context lives on the heap because its ctx.found_files points at its own member found;
    // moving the unique_ptr leaves that address unchanged.
    auto run = std::make_unique<ntfs_run_context>(open_image(img_->path()),
                                                  ntfs_test_partition(0, VOLUME_SIZE, false));
    run->stage(deleted_only);
    return run;
  }
  // Exports one record through the record copy; returns the folder written into.
  std::string export_record(ntfs_run_context *run, uint32_t record) {
    const std::string out = dir_ + "/export-" + std::to_string(record);
    std::filesystem::create_directories(out);
    // local_dir borrows the characters of the local string out, so it is valid only until this
    // method returns and is set back to null before that.
    run->ctx.local_dir = out.c_str();
    // An EXPECT and not an ASSERT, so that the pointer is reset even when the copy fails; ASSERT
    // could not be used in a method that returns a value anyway.
    EXPECT_EQ(undelete_record_to_dir(&run->ctx, record), 0);
    run->ctx.local_dir = nullptr;
    return out;
  }
  // Holds volume.img and also the export folders, which lets a test search one tree for whatever
  // was written.
  std::string dir_;
  // Stays alive after stage() has closed it, but the run no longer goes through it.
  std::unique_ptr<ntfs_image> img_;
};

TEST_F(NtfsVolume, WalkSkipsSystemFilesAndDosNamesAndListsStreams) {
  // A leading "$" alone must not make a file count as a system file: this one has to appear in the
  // list.
  ASSERT_TRUE(img_->write("/$user.txt", pattern(100, 1)));
  ASSERT_TRUE(img_->write("/LongFileName.txt", pattern(200, 2)));
  // The file now has a long and a DOS name. The expected list holds only the long one, so a walk
  // that also took the DOS name would show an extra entry.
  ASSERT_TRUE(img_->set_dos_name("/LongFileName.txt", "LONGFI~1.TXT"));
  ASSERT_TRUE(img_->write("/s.txt", pattern(300, 3)));
  ASSERT_TRUE(img_->add_stream("/s.txt", "extra", pattern(40, 4)));
  ASSERT_TRUE(img_->mkdir("/d"));
  ASSERT_TRUE(img_->write("/d/inner.bin", pattern(9000, 5)));
  auto run = stage(0);
  const std::vector<found_file> found = list_of(&run->found);

  std::vector<std::string> names;
  for (const found_file &f : found)
    names.push_back(f.name);
  // Folders come first in each listing, and the walk enters them where they stand.
  EXPECT_EQ(names, (std::vector<std::string>{"/d/inner.bin", "/$user.txt", "/LongFileName.txt", "/s.txt",
                                             "/s.txt:extra"}));
  // The stream is told apart from its file by status 4, while the file's own entry has 0, and its
  // size is that of the stream, 40 bytes and not 300.
  EXPECT_EQ(find_name(found, "/s.txt:extra")->status, 4u);
  EXPECT_EQ(find_name(found, "/s.txt:extra")->size, 40u);
  EXPECT_EQ(find_name(found, "/s.txt")->status, 0u);
  EXPECT_EQ(find_name(found, "/d/inner.bin")->size, 9000u);
}

// The context's own copy reads a live file's stream through the library; the stream is named after
// the last ":" of the path the caller puts in current_directory.
TEST_F(NtfsVolume, ContextCopyWritesTheStreamOfThePath) {
  const std::vector<uint8_t> main = pattern(9000, 1), extra = pattern(40, 2);
  ASSERT_TRUE(img_->mkdir("/d"));
  ASSERT_TRUE(img_->write("/d/s.txt", main));
  ASSERT_TRUE(img_->add_stream("/d/s.txt", "extra", extra));
  auto run = stage(0);
  const std::string out = dir_ + "/out";
  run->ctx.local_dir = out.c_str();
  // The file and its stream share one inode, so only the path in current_directory tells copy_file
  // which of the two to write. The test creates no folder under out; the copy has to make out/d
  // itself.
  for (const found_file &f : list_of(&run->found)) {
    file_entry e{};
    e.inode = f.inode;
    snprintf(run->ctx.current_directory, sizeof run->ctx.current_directory, "%s", f.name.c_str());
    EXPECT_EQ(run->ctx.copy_file(run->d, run->p, &run->ctx, &e), 0) << f.name;
  }
  EXPECT_EQ(read_file_bytes(out + "/d/s.txt"), main);
  EXPECT_EQ(read_file_bytes(out + "/d/s.txt:extra"), extra);
  // A stream that the file does not have.
  file_entry e{};
  // A valid inode is used here so that the wrong stream name is the one thing that can make the
  // copy fail, with -3.
  e.inode = list_of(&run->found)[0].inode;
  strcpy(run->ctx.current_directory, "/d/s.txt:missing");
  EXPECT_EQ(run->ctx.copy_file(run->d, run->p, &run->ctx, &e), -3);
  run->ctx.local_dir = nullptr;
}

TEST_F(NtfsVolume, DirtyVolumeIsListedWithAWarning) {
  ASSERT_TRUE(img_->write("/a.txt", pattern(10, 1)));
  ASSERT_TRUE(img_->set_dirty());
  // The capture must exist before the stage runs, since the warning is logged during it.
  ntfs_log_capture log;
  auto run = stage(0);
  EXPECT_TRUE(log.has("NTFS Volume is dirty.\n"));
  EXPECT_NE(find_name(list_of(&run->found), "/a.txt"), nullptr);
}

TEST_F(NtfsVolume, RecordsBelow23AreNeverListedEvenWhenFree) {
  ASSERT_TRUE(img_->write("/keep.txt", pattern(50, 1)));
  const uint64_t rec = img_->record_of("/keep.txt");
  std::vector<uint8_t> bytes;
  // Used as a read: the callback copies the record out and leaves it unchanged.
  ASSERT_TRUE(img_->patch_record(rec, [&](std::vector<uint8_t> &r) { bytes = r; }));
  // A copy of the file's record in free records 17, 22 and 23, and every record up to 22 marked
  // free (including $Volume, whose empty resident $DATA would count as recoverable).
  for (uint64_t n : {17, 22, 23})
    ASSERT_TRUE(img_->patch_record(n, [&](std::vector<uint8_t> &r) { r = bytes; }));
  // Clears the in-use bits of records 0 to 22; the next call does the same for 23. As 17, 22 and
  // 23 now hold the same bytes and are all free, only their numbers can explain why just 23 is
  // listed. The original file stays in use and is left out of a deleted-only run.
  ASSERT_TRUE(img_->set_mft_bitmap(0, 23, false));
  ASSERT_TRUE(img_->set_mft_bitmap(23, 1, false));
  auto run = stage(1);
  const std::vector<found_file> found = list_of(&run->found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].inode, 23u);
  EXPECT_EQ(found[0].name, "/keep.txt");
}

TEST_F(NtfsVolume, ParentRecordReusedByANewerDirectoryGivesARelativePath) {
  ASSERT_TRUE(img_->mkdir("/top"));
  ASSERT_TRUE(img_->mkdir("/top/mid"));
  ASSERT_TRUE(img_->write("/top/mid/f.txt", pattern(100, 1)));
  ASSERT_TRUE(img_->mkdir("/keep"));
  ASSERT_TRUE(img_->write("/keep/g.txt", pattern(100, 2)));
  const uint64_t top = img_->record_of("/top");
  // Removal goes from the inside out because a directory must be empty before it can be removed.
  ASSERT_TRUE(img_->remove("/top/mid/f.txt"));
  ASSERT_TRUE(img_->remove("/top/mid")) << strerror(errno);
  ASSERT_TRUE(img_->remove("/top"));
  ASSERT_TRUE(img_->remove("/keep/g.txt"));
  // After a remount the lowest free record is handed out first: /newer takes /top's record.
  ASSERT_TRUE(img_->close());
  ASSERT_TRUE(img_->reopen());
  ASSERT_TRUE(img_->mkdir("/newer"));
  // The precondition of the whole case: if /newer had got another record, the checks below would
  // say nothing about reuse.
  ASSERT_EQ(img_->record_of("/newer"), top);
  auto run = stage(1);
  const std::vector<found_file> found = list_of(&run->found);
  // The path is built upwards from f.txt through mid. The reference mid holds to its parent
  // carries the old sequence number, which the reused record no longer has, so the path ends there
  // and gets no leading slash. /keep is still in place, so g.txt keeps its full path.
  EXPECT_NE(find_name(found, "mid/f.txt"), nullptr);
  EXPECT_NE(find_name(found, "/keep/g.txt"), nullptr);
  EXPECT_EQ(find_name(found, "/newer/mid/f.txt"), nullptr);
}

TEST_F(NtfsVolume, DeletedFileWithASecondNamedStreamGivesTwoEntriesAndTwoFiles) {
  const std::vector<uint8_t> main = pattern(20000, 1), second = pattern(300, 2);
  ASSERT_TRUE(img_->write("/two.bin", main));
  ASSERT_TRUE(img_->add_stream("/two.bin", "second", second));
  const uint64_t rec = img_->record_of("/two.bin");
  ASSERT_TRUE(img_->remove("/two.bin"));
  auto run = stage(1);
  const std::vector<found_file> found = list_of(&run->found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(find_name(found, "/two.bin")->size, main.size());
  EXPECT_EQ(find_name(found, "/two.bin:second")->size, second.size());
  EXPECT_EQ(find_name(found, "/two.bin:second")->status, FILE_STATUS_DELETED);
  // One call on the record writes both files, the unnamed stream under the file name and the other
  // with ":second" added.
  const std::string out = export_record(run.get(), (uint32_t)rec);
  EXPECT_EQ(read_file_bytes(out + "/two.bin"), main);
  EXPECT_EQ(read_file_bytes(out + "/two.bin:second"), second);
}

// A stream flagged compressed or encrypted counts for nothing; the record is listed only when
// another of its streams is recoverable.
TEST_F(NtfsVolume, CompressedOrEncryptedStreamsContributeNothing) {
  const struct {
    const char *path;
    uint16_t flag;
    bool second_stream;
    bool listed;
  } cases[] = {
      {"/compressed.bin", NTFS_ATTR_FLAG_COMPRESSED, false, false},
      {"/encrypted.bin", NTFS_ATTR_FLAG_ENCRYPTED, false, false},
      {"/with-stream.bin", NTFS_ATTR_FLAG_ENCRYPTED, true, true},
  };
  std::vector<uint64_t> records;
  for (const auto &c : cases) {
    ASSERT_TRUE(img_->write(c.path, pattern(3 * 4096, 1)));
    if (c.second_stream) {
      ASSERT_TRUE(img_->add_stream(c.path, "note", pattern(20, 2)));
    }
    records.push_back(img_->record_of(c.path));
    ASSERT_TRUE(img_->remove(c.path));
  }
  for (size_t i = 0; i < std::size(cases); i++) {
    ASSERT_TRUE(img_->patch_record(records[i], [&](std::vector<uint8_t> &r) {
      const ntfs_attr_header a = data_attr(r);
      // The flags are a 16-bit field at byte 12 of the attribute header; the new bit is ORed in so
      // that the others survive. Only the flag changes, not the data, so the listing must go by
      // the flag. data_attr(r) picks the unnamed stream, which leaves "note" plain.
      write_le16(r.data(), a.offset + 12, (uint16_t)(a.flags | cases[i].flag));
    }));
  }
  auto run = stage(1);
  const std::vector<found_file> found = list_of(&run->found);
  for (const auto &c : cases)
    EXPECT_EQ(find_name(found, c.path) != nullptr, c.listed) << c.path;
  EXPECT_NE(find_name(found, "/with-stream.bin:note"), nullptr);
}

// A run list that starts with an element held by another record gives zeros of exactly that length
// before the data.
TEST_F(NtfsVolume, LeadingUnmappedElementYieldsZerosOfItsLengthOnly) {
  const std::vector<uint8_t> data = pattern(2 * 4096 + 100, 3);
  ASSERT_TRUE(img_->write("/tail.bin", data));
  const uint64_t rec = img_->record_of("/tail.bin");
  ASSERT_TRUE(img_->remove("/tail.bin"));
  ASSERT_TRUE(img_->patch_record(rec, [&](std::vector<uint8_t> &r) {
    const ntfs_attr_header a = data_attr(r);
    // The offsets patched below mean VCNs and sizes only in a non-resident header. A failed ASSERT
    // here returns from the lambda alone, before it has written anything.
    ASSERT_TRUE(a.non_resident);
    write_le64(r.data(), a.offset + 0x10, 2);                     // lowest VCN
    write_le64(r.data(), a.offset + 0x18, a.highest_vcn + 2);     // highest VCN
    // The three sizes grow by 8192, two clusters of 4096, to agree with the VCNs moved by 2. The
    // data size goes from 8292 to 16484. The initialized size must grow too, since NTFS reads
    // bytes beyond it as zeros.
    write_le64(r.data(), a.offset + 0x28, a.allocated_size + 8192);
    write_le64(r.data(), a.offset + 0x30, a.data_size + 8192);
    write_le64(r.data(), a.offset + 0x38, a.initialized_size + 8192);
  }));
  auto run = stage(1);
  const std::vector<found_file> found = list_of(&run->found);
  const found_file *f = find_name(found, "/tail.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, data.size() + 8192);
  std::vector<uint8_t> expected(8192, 0);
  expected.insert(expected.end(), data.begin(), data.end());
  EXPECT_EQ(read_file_bytes(export_record(run.get(), (uint32_t)rec) + "/tail.bin"), expected);
  std::vector<uint8_t> memory(expected.size());
  // The memory copy has to give the same bytes as the folder copy, leading zeros included.
  ASSERT_EQ(undelete_record_to_memory(memory.data(), memory.size(), &run->ctx, (uint32_t)rec), 0);
  EXPECT_EQ(memory, expected);
}

TEST_F(NtfsVolume, SmallNonResidentAndResidentFilesExportToTheirExactSize) {
  const std::vector<uint8_t> small = pattern(1000, 5), resident = pattern(600, 6);
  ASSERT_TRUE(img_->write_non_resident("/k.bin", small));
  ASSERT_TRUE(img_->write("/r.txt", resident));
  const uint64_t k = img_->record_of("/k.bin"), r = img_->record_of("/r.txt");
  // Checks the setup, not the stage: the two files must really be stored in different ways, or the
  // exports would cover one path twice. The 1000 bytes take up a whole cluster, and the export
  // must cut off the rest.
  ASSERT_TRUE(img_->patch_record(k, [&](std::vector<uint8_t> &b) { EXPECT_TRUE(data_attr(b).non_resident); }));
  ASSERT_TRUE(img_->patch_record(r, [&](std::vector<uint8_t> &b) { EXPECT_FALSE(data_attr(b).non_resident); }));
  ASSERT_TRUE(img_->remove("/k.bin"));
  ASSERT_TRUE(img_->remove("/r.txt"));
  auto run = stage(1);
  EXPECT_EQ(read_file_bytes(export_record(run.get(), (uint32_t)k) + "/k.bin"), small);
  EXPECT_EQ(read_file_bytes(export_record(run.get(), (uint32_t)r) + "/r.txt"), resident);
  std::vector<uint8_t> memory(small.size());
  ASSERT_EQ(undelete_record_to_memory(memory.data(), memory.size(), &run->ctx, (uint32_t)k), 0);
  EXPECT_EQ(memory, small);
}

TEST_F(NtfsVolume, SparseHolesExportAsZeros) {
  const std::vector<uint8_t> head = pattern(4096, 1), tail = pattern(5000, 9);
  ASSERT_TRUE(img_->write("/sparse.bin", head));
  // Writing far past the end leaves a hole of four clusters.
  ASSERT_TRUE(img_->write_at("/sparse.bin", 5 * 4096, tail));
  const uint64_t rec = img_->record_of("/sparse.bin");
  ASSERT_TRUE(img_->patch_record(rec, [&](std::vector<uint8_t> &r) {
    std::vector<ntfs_run> runs;
    // Looks for a run marked NTFS_LCN_HOLE, because a gap stored as ordinary zeroed clusters would
    // give the same bytes and test nothing.
    ASSERT_TRUE(ntfs_decode_runlist(r.data(), data_attr(r), 12, &runs));
    bool hole = false;
    for (const ntfs_run &run : runs)
      hole = hole || run.lcn == NTFS_LCN_HOLE;
    EXPECT_TRUE(hole) << "the library did not leave a hole";
  }));
  ASSERT_TRUE(img_->remove("/sparse.bin"));
  auto run = stage(1);
  std::vector<uint8_t> expected = head;
  // Pads the 4096 bytes of head to 20480, which makes 16384 zeros for the hole; with the tail of
  // 5000 the file comes to 25480 bytes.
  expected.resize(5 * 4096, 0);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(find_name(list_of(&run->found), "/sparse.bin")->size, expected.size());
  EXPECT_EQ(read_file_bytes(export_record(run.get(), (uint32_t)rec) + "/sparse.bin"), expected);
}

// Names from the disk never lead the copy out of its folder: neither a file name ".." nor a stream
// name holding separators.
TEST_F(NtfsVolume, RecordCopyOutputStaysInsideItsFolder) {
  const std::vector<uint8_t> main = pattern(100, 1), stream = pattern(30, 2);
  ASSERT_TRUE(img_->write("/ab", main));
  ASSERT_TRUE(img_->add_stream("/ab", "../../escape", stream));
  const uint64_t rec = img_->record_of("/ab");
  ASSERT_TRUE(img_->remove("/ab"));
  // The file name "ab" becomes "..".
  ASSERT_TRUE(img_->patch_record(rec, [](std::vector<uint8_t> &r) {
    std::vector<ntfs_attr_header> attrs;
    ntfs_record_attributes(r.data(), r.size(), &attrs);
    // Patches every file name attribute, as a record may hold more than one. The name starts 0x42
    // bytes into the value in 16-bit units, and "ab" is as long as "..", so no length field has to
    // change.
    for (const ntfs_attr_header &a : attrs)
      if (a.type == NTFS_ATTR_FILE_NAME)
        for (int i = 0; i < 2; i++)
          write_le16(r.data(), a.offset + a.value_offset + 0x42 + 2 * i, '.');
  }));
  auto run = stage(1);
  // The folder lies two levels down, so a file that climbed out by one or two levels would still
  // land under dir_, where the search below finds it.
  const std::string out = dir_ + "/a/b";
  std::filesystem::create_directories(out);
  run->ctx.local_dir = out.c_str();
  ASSERT_EQ(undelete_record_to_dir(&run->ctx, (uint32_t)rec), 0);
  run->ctx.local_dir = nullptr;
  std::vector<std::string> written;
  for (const auto &e : std::filesystem::recursive_directory_iterator(dir_))
    if (e.is_regular_file() && e.path().filename() != "volume.img")
      written.push_back(std::filesystem::relative(e.path(), dir_).string());
  // Directory iteration has no fixed order. After sorting, "%" comes before ".", which puts the
  // main file first and the stream second.
  std::sort(written.begin(), written.end());
  ASSERT_EQ(written.size(), 2u);
  EXPECT_EQ(written[0], "a/b/%2E%2E");
  EXPECT_EQ(written[1].rfind("a/b/..:", 0), 0u) << written[1];
  // The prefix "a/b/..:" is 7 characters long, so the search starts right after it and shows that
  // no separator from the stream name is left.
  EXPECT_EQ(written[1].find('/', 7), std::string::npos) << written[1];
  EXPECT_EQ(read_file_bytes(out + "/%2E%2E"), main);
  EXPECT_EQ(read_file_bytes(dir_ + "/" + written[1]), stream);
}

} // namespace
