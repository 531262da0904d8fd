// Files whose attributes no longer fit their own MFT record: the library moves them into extension
// records and gives the base record an attribute list. The record copies must gather every piece of
// a stream through that list, for a live file and for the same file once deleted.
#include <filesystem>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "disk/byte_order.h"
#include "fs/ntfs/ntfs_image.h"
#include "fs/ntfs/ntfs_test_util.h"
#include "fs/ntfs_record.h"
#include "support/fixtures.h"

namespace {

constexpr uint64_t VOLUME_SIZE = 16 << 20;

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> v(size);
  for (size_t i = 0; i < size; i++)
    v[i] = (uint8_t)(seed + i * 13 + (i >> 8));
  return v;
}

// What one case puts on the volume: the file /f/big.bin and its expected streams (name -> bytes;
// "" is the unnamed one), plus the paths to remove when the file is deleted.
struct made_file {
  std::map<std::string, std::vector<uint8_t>> streams;
  std::vector<std::string> names; // every path of the file
};

struct attr_list_case {
  const char *what;
  unsigned cluster_size;
  std::function<bool(ntfs_image &, made_file *)> make;
};

bool many_links(ntfs_image &img, made_file *m) {
  m->streams[""] = pattern(20000, 1);
  m->names.push_back("/f/big.bin");
  if (!img.mkdir("/f") || !img.write("/f/big.bin", m->streams[""]))
    return false;
  for (int i = 0; i < 200; i++) {
    const std::string path = "/f/link-with-a-longer-name-" + std::to_string(i) + ".bin";
    if (!img.link("/f/big.bin", path))
      return false;
    m->names.push_back(path);
  }
  return true;
}

bool many_streams(ntfs_image &img, made_file *m) {
  m->streams[""] = pattern(9000, 2);
  m->names.push_back("/f/big.bin");
  if (!img.mkdir("/f") || !img.write("/f/big.bin", m->streams[""]))
    return false;
  for (int i = 0; i < 40; i++) {
    const std::string name = "stream-" + std::to_string(i);
    m->streams[name] = pattern(100 + 7 * i, (uint8_t)(3 + i));
    if (!img.add_stream("/f/big.bin", name, m->streams[name]))
      return false;
  }
  return true;
}

// A file of 1200 one-cluster runs: its mapping pairs fill several records.
bool fragmented(ntfs_image &img, made_file *m) {
  m->streams[""] = pattern(img.cluster_size() * 1200 - 123, 4);
  m->names.push_back("/f/big.bin");
  return img.mkdir("/f") && img.write_fragmented("/f/big.bin", m->streams[""]);
}

const attr_list_case CASES[] = {
    {"ManyHardLinks", 4096, many_links},
    {"ManyNamedStreams", 4096, many_streams},
    {"RunsFillSeveralRecords", 512, fragmented},
};

class NtfsAttributeList : public ::testing::TestWithParam<attr_list_case> {
protected:
  void SetUp() override {
    dir_ = scratch_dir(std::string("attrlist-") + GetParam().what);
    img_ = std::make_unique<ntfs_image>(dir_ + "/volume.img", VOLUME_SIZE, GetParam().cluster_size);
    if (!img_->ok())
      GTEST_SKIP() << img_->why();
    ASSERT_TRUE(GetParam().make(*img_, &file_));
    record_ = img_->record_of("/f/big.bin");
    ASSERT_NE(record_, UINT64_MAX);
    // The case only means something when the library did spill the file into extension records.
    ASSERT_TRUE(img_->patch_record(record_, [](std::vector<uint8_t> &r) {
      std::vector<ntfs_attr_header> attrs;
      ntfs_record_attributes(r.data(), r.size(), &attrs);
      bool list = false;
      for (const ntfs_attr_header &a : attrs)
        list = list || a.type == NTFS_ATTR_ATTRIBUTE_LIST;
      EXPECT_TRUE(list) << "the file has no attribute list";
    }));
  }
  std::unique_ptr<ntfs_run_context> stage(uint32_t deleted_only) {
    EXPECT_TRUE(img_->close());
    auto run = std::make_unique<ntfs_run_context>(open_image(img_->path()),
                                                  ntfs_test_partition(0, VOLUME_SIZE, false));
    run->stage(deleted_only);
    return run;
  }
  // Exports the record and compares every stream written with what was put on the volume.
  void expect_exported(ntfs_run_context *run, const std::string &label) {
    const std::string out = dir_ + "/export-" + label;
    std::filesystem::remove_all(out);
    std::filesystem::create_directories(out);
    run->ctx.local_dir = out.c_str();
    ASSERT_EQ(undelete_record_to_dir(&run->ctx, (uint32_t)record_), 0);
    run->ctx.local_dir = nullptr;
    size_t written = 0;
    for (const auto &e : std::filesystem::directory_iterator(out))
      written += e.is_regular_file();
    EXPECT_EQ(written, file_.streams.size());
    for (const auto &[stream, bytes] : file_.streams) {
      const std::string path = out + "/big.bin" + (stream.empty() ? "" : ":" + stream);
      const std::vector<uint8_t> got = read_file_bytes(path);
      EXPECT_TRUE(got == bytes) << label << " " << path << ": " << got.size() << " bytes, " << bytes.size()
                                << " expected";
    }
    std::vector<uint8_t> memory(file_.streams[""].size() + 100, 0xAA);
    ASSERT_EQ(undelete_record_to_memory(memory.data(), memory.size(), &run->ctx, (uint32_t)record_), 0);
    memory.resize(file_.streams[""].size());
    EXPECT_TRUE(memory == file_.streams[""]) << label << ": the copy to memory differs";
  }
  std::string dir_;
  std::unique_ptr<ntfs_image> img_;
  made_file file_;
  uint64_t record_ = 0;
};

TEST_P(NtfsAttributeList, LiveFileExportsEveryStreamByteExact) {
  auto run = stage(0);
  const std::vector<found_file> found = list_of(&run->found);
  const found_file *f = find_name(found, "/f/big.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, file_.streams[""].size());
  expect_exported(run.get(), "live");
}

TEST_P(NtfsAttributeList, DeletedFileIsListedOnceAndRecoveredByteExact) {
  // The other names go first; the file's own name is the one its record keeps.
  for (size_t i = file_.names.size(); i-- > 1;)
    ASSERT_TRUE(img_->remove(file_.names[i])) << file_.names[i];
  // Deleting a file of several records, the library takes the last name out of the record too; the
  // system the volumes come from leaves the records as they were and only marks them free. So the
  // records are kept here and put back, marked free, once the library has freed them and their
  // clusters.
  std::map<uint64_t, std::vector<uint8_t>> kept;
  for (uint64_t rec = 16; rec < record_ + 64; rec++) {
    img_->patch_record(rec, [&](std::vector<uint8_t> &r) {
      if (rec == record_ || ntfs_record_base(r.data(), r.size()) == record_)
        kept[rec] = r;
    });
  }
  ASSERT_GT(kept.size(), 1u);
  ASSERT_TRUE(img_->remove(file_.names[0]));
  for (auto &[rec, bytes] : kept) {
    ASSERT_TRUE(img_->patch_record(rec, [&](std::vector<uint8_t> &r) {
      r = bytes;
      write_le16(r.data(), 0x16, (uint16_t)(read_le16(r.data(), 0x16) & ~NTFS_RECORD_IN_USE));
    }));
  }
  auto run = stage(1);
  std::vector<found_file> mine;
  for (const found_file &f : list_of(&run->found))
    if (f.inode == (uint32_t)record_ || f.name.find("big.bin") != std::string::npos ||
        f.name.rfind("inode_", 0) == 0)
      mine.push_back(f);
  // One entry per stream, all of the base record: the extension records are part of it, not files.
  ASSERT_EQ(mine.size(), file_.streams.size());
  for (const found_file &f : mine) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.inode, (uint32_t)record_) << f.name;
    EXPECT_EQ(f.name.rfind("/f/", 0), 0u) << f.name;
  }
  const found_file *f = find_name(mine, "/f/big.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->size, file_.streams[""].size());
  expect_exported(run.get(), "deleted");
}

INSTANTIATE_TEST_SUITE_P(Spilled, NtfsAttributeList, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.what); });

} // namespace
