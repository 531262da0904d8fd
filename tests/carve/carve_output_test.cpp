/*
 * Checks what happens to a carved candidate after the pass: its file name, its length, the preview
 * read into memory, the export to a folder, and the summary lines in the log. The candidates are
 * built by hand and the disks live in memory, so no carving runs here. Names are given to a
 * carve_record_t, while length, preview and export work on a carve_result_t. Log texts are checked
 * through a log_capture, which has to exist before the call that writes them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "carve/carve_output.h"
#include "support/log_capture.h"
#include "disk/disk_mem.h"
#include "disk/engine_alloc.h"
#include "support/fixtures.h"

namespace {

// The other fields stay zero; start, sector size and partition offset decide the number in the
// name.
carve_record_t record_at(uint64_t start, uint64_t size, uint64_t expected, const char *ext) {
  carve_record_t r{};
  r.blocks.start = start;
  r.size = size;
  r.expected_size = expected;
  r.extension = ext;
  return r;
}

// An expected of 0 means that no exact length is known, so size counts.
carve_result_t result_at(uint64_t start, uint64_t size, uint64_t expected, const char *ext, const char *name = "") {
  carve_result_t r{};
  r.start = start;
  r.size = size;
  r.expected_size = expected;
  r.extension = ext;
  r.name = name;
  return r;
}

// The number is the start relative to the partition, in sectors of the disk: (1048576 + 12345 *
// 512 - 1048576) / 512 = 12345. It is padded to seven digits but not cut at seven, and a candidate
// without an extension, null or empty, gets the prefix f instead.
TEST(CandidateName, SectorNumberAndExtension) {
  struct name_case {
    uint64_t part_offset, start;
    uint32_t sector_size;
    const char *ext;
    const char *name;
  };
  const name_case cases[] = {
      {0, 7 * 512, 512, "jpg", "0000007.jpg"},
      {0, 123456789ULL * 512, 512, "jpg", "123456789.jpg"},
      {0, 7 * 512, 512, nullptr, "f0000007"},
      {0, 7 * 512, 512, "", "f0000007"},
      {1048576, 1048576 + 12345 * 512, 512, "zip", "0012345.zip"},
      {0, 3 * 4096, 4096, "pdf", "0000003.pdf"},
  };
  for (const auto &c : cases) {
    disk *d = mem_disk_open(std::vector<uint8_t>(4096), "n", 0, c.sector_size);
    partition p{};
    p.part_offset = c.part_offset;
    carve_params_t params{};
    params.disk = d;
    params.partition = &p;
    carve_record_t r = record_at(c.start, 512, 0, c.ext);
    name_candidate(&params, &r);
    EXPECT_STREQ(r.name, c.name);
    d->close(d);
  }
}

TEST(CandidateLength, ExpectedSizeWins) {
  carve_result_t r = result_at(0, 4096, 1000, "x");
  EXPECT_EQ(candidate_length(&r), 1000u);
  // With no expected size the sum of the carved blocks is the length.
  r.expected_size = 0;
  EXPECT_EQ(candidate_length(&r), 4096u);
}

// Counts the reads and fills each buffer with 0x5A, so a test can tell whether a preview touched
// the disk. The disk keeps a pointer to this object, which must therefore outlive it.
struct counting_zero_disk {
  unsigned reads = 0;
  static int pread(disk *d, void *buffer, unsigned count, uint64_t) {
    static_cast<counting_zero_disk *>(d->backend_data)->reads++;
    std::memset(buffer, 0x5A, count);
    return (int)count;
  }
  static void close(disk *d) { disk_free(d); }
  disk *open() {
    disk *d = disk_new();
    // 1 TiB, so that the 50 MiB cases lie well inside the disk.
    d->disk_size = d->real_size = 1ULL << 40;
    d->sector_size = 512;
    d->pread = pread;
    d->close = close;
    d->backend_data = this;
    return d;
  }
};

TEST(CandidatePreview, LengthBounds) {
  counting_zero_disk zd;
  carve_params_t params{};
  params.disk = zd.open();
  struct preview_case {
    uint64_t size, expected;
    bool read;
  };
  // The bounds are a length of 0 and 52428800 bytes (50 * 1024 * 1024). The limit itself is still
  // read, one byte more is not. In the second case the expected size 1 wins over 512.
  const preview_case cases[] = {{0, 0, false}, {512, 1, true}, {52428801, 0, false}, {0, 52428800, true}};
  for (const auto &c : cases) {
    carve_result_t r = result_at(4096, c.size, c.expected, "jpg");
    const unsigned before = zd.reads;
    uint64_t length = 0;
    uint8_t *buf = read_candidate(&params, &r, &length);
    // The length is reported even when nothing is read, so a caller has to test the buffer and not
    // the length.
    EXPECT_EQ(length, candidate_length(&r));
    EXPECT_EQ(buf != nullptr, c.read) << length;
    // A preview takes one single read, also at the full 50 MiB.
    EXPECT_EQ(zd.reads - before, c.read ? 1u : 0u) << length;
    if (buf != nullptr) {
      EXPECT_EQ(buf[0], 0x5A);
      EXPECT_EQ(buf[length - 1], 0x5A);
    }
    // Runs with null too, for the cases that read nothing.
    eng_free(buf);
  }
  params.disk->close(params.disk);
}

TEST(CandidatePreview, ReadsTheBytesAtTheStart) {
  std::vector<uint8_t> img(8192);
  for (size_t i = 0; i < img.size(); i++)
    img[i] = (uint8_t)(i * 7);
  disk *d = mem_disk_open(img);
  carve_params_t params{};
  params.disk = d;
  // The preview has the 1000 bytes of the expected size, not the 4096 of the blocks.
  carve_result_t r = result_at(1024, 4096, 1000, "jpg");
  uint64_t length = 0;
  uint8_t *buf = read_candidate(&params, &r, &length);
  ASSERT_NE(buf, nullptr);
  ASSERT_EQ(length, 1000u);
  EXPECT_EQ(std::memcmp(buf, img.data() + 1024, 1000), 0);
  eng_free(buf);
  d->close(d);
}

TEST(CandidateExport, CreatesFoldersAndWritesTheLength) {
  std::vector<uint8_t> img(1 << 20);
  for (size_t i = 0; i < img.size(); i++)
    img[i] = (uint8_t)(i * 31 + 7);
  disk *d = mem_disk_open(img);
  const std::string out = scratch_dir("export");
  carve_params_t params{};
  params.disk = d;
  params.blocksize = 512;
  params.export_dir = out.c_str();
  // 200001 bytes: three whole 64 KiB chunks and a part.
  carve_result_t r = result_at(4096, 200704, 200001, "bin", "0000008.bin");
  // Both missing levels, deep and bin, are made below the export folder.
  ASSERT_EQ(export_candidate(&params, "deep/bin", &r), 0);
  const auto got = read_file_bytes(out + "/deep/bin/0000008.bin");
  ASSERT_EQ(got.size(), 200001u);
  EXPECT_TRUE(std::equal(got.begin(), got.end(), img.begin() + 4096));
  // An existing file of the same path is overwritten.
  r.expected_size = 10;
  ASSERT_EQ(export_candidate(&params, "deep/bin", &r), 0);
  // Exactly 10 bytes: the old 200001 are cut off, not just overwritten at the front.
  EXPECT_EQ(read_file_bytes(out + "/deep/bin/0000008.bin").size(), 10u);
  d->close(d);
}

TEST(CandidateExport, EmptyCandidateAndUnwritablePath) {
  disk *d = mem_disk_open(std::vector<uint8_t>(4096));
  const std::string out = scratch_dir("export-fail");
  // A plain file whose name the second export below uses as a folder.
  write_file_bytes(out + "/file", {1});
  carve_params_t params{};
  params.disk = d;
  params.export_dir = out.c_str();
  carve_result_t r = result_at(0, 0, 0, "x", "0000000.x");
  log_capture log(LOG_ALL_LEVELS);
  // A candidate of length 0 is a failure and not an empty file.
  EXPECT_EQ(export_candidate(&params, "sub", &r), -1);
  EXPECT_TRUE(log.has("Cannot write to file 0000000.x: "));
  // A folder cannot be made under a plain file.
  r.size = 512;
  EXPECT_EQ(export_candidate(&params, "file/sub", &r), -1);
  d->close(d);
}

// Ranges are inclusive. Untagged space counts as unknown data; a range tagged with a format's
// statistics also counts as one invalid file of that format.
TEST(RunSummary, SectorsAndInvalidFiles) {
  format_stats_t stats[2] = {{5, 0, nullptr}, {0, 0, nullptr}};
  list_search_space l;
  search_space_add_untagged(&l, 0, 1023);            // (1023 + 511) / 512 = 2
  search_space_add_tagged(&l, 4096, 4096, &stats[0]); // (0 + 511) / 512 = 0
  search_space_add_tagged(&l, 8192, 9215, &stats[0]); // 2
  log_capture log(LOG_ALL_LEVELS);
  stats[0].unrecovered = 0;
  write_search_space_summary(&l, 512);
  // 2 + 0 + 2 sectors. The one-byte range at 4096 adds no sector but is still one of the two
  // rejected files.
  EXPECT_TRUE(log.has("4 sectors contains unknown data, 2 invalid files found and rejected.\n")) << log.text();
  EXPECT_EQ(stats[0].unrecovered, 2u);
  search_space_free(&l);
}

TEST(RunSummary, ElapsedTime) {
  log_capture log(LOG_ALL_LEVELS);
  // 3725 = 1 * 3600 + 2 * 60 + 5. The second text covers a clock that moves on one second between
  // the two calls.
  log_elapsed_time((int64_t)std::time(nullptr) - 3725);
  EXPECT_TRUE(log.has("Elapsed time 1h02m05s\n") || log.has("Elapsed time 1h02m06s\n")) << log.text();
}

} // namespace
