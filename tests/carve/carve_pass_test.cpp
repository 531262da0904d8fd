// The carving pass over small disks with test formats.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "carve/carve_output.h"
#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "support/log_capture.h"
#include "carve/result_list.h"
#include "disk/disk_mem.h"
#include "disk/engine_alloc.h"

namespace {

// ---- test formats: a four-byte magic each ----

int accept_with(carve_record_t *r, const char *ext, data_check_fn check) {
  // Has to come first: the reset would wipe the extension and the data check set below it.
  reset_carve_record(r);
  r->extension = ext;
  r->data_check = check;
  return 1;
}

// The arguments before the new record are ignored, here and in the checks below: the registered
// magic alone decides that a file starts.
int check_a(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *r) {
  return accept_with(r, "aaa", nullptr);
}
int check_z(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *r) {
  return accept_with(r, "zzz", nullptr);
}
int check_g(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *r) {
  return accept_with(r, "ggg", nullptr);
}
// Fails on whatever block it gets, so a file of this format is rejected at its header block.
int data_error(const uint8_t *, unsigned, carve_record_t *) { return DATA_ERROR; }
int check_b(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *r) {
  return accept_with(r, "bbb", data_error);
}
int check_m(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *r) {
  return accept_with(r, "mmm", nullptr);
}
// Ends right after "END!" in the newest block.
int data_end(const uint8_t *buffer, unsigned size, carve_record_t *r) {
  // The buffer holds the previous block in its first half and the newest in its second, so the
  // search starts at the middle and does not find the same mark twice.
  const unsigned half = size / 2;
  for (unsigned i = half; i + 4 <= size; i++)
    if (std::memcmp(buffer + i, "END!", 4) == 0) {
      // r->size does not yet include the newest block. With 1024 bytes before it and the mark 476
      // bytes into it, the length is 1024 + 476 + 4 = 1504.
      r->expected_size = r->size + (i - half) + 4;
      return DATA_STOP;
    }
  return DATA_CONTINUE;
}
int check_e(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *r) {
  return accept_with(r, "eee", data_end);
}

// Each format is found by four bytes at offset 0 of a block. The statistics pointer ties the
// header check to its format for the summary.
void reg_a(format_stats_t *s) { add_header_check(0, "AAAA", 4, check_a, s); }
void reg_z(format_stats_t *s) { add_header_check(0, "ZZZZ", 4, check_z, s); }
void reg_g(format_stats_t *s) { add_header_check(0, "GGGG", 4, check_g, s); }
void reg_b(format_stats_t *s) { add_header_check(0, "BBBB", 4, check_b, s); }
void reg_m(format_stats_t *s) { add_header_check(0, "MMMM", 4, check_m, s); }
void reg_e(format_stats_t *s) { add_header_check(0, "EEEE", 4, check_e, s); }

const format_descriptor_t fmt_a = {"aaa", "a", 0, 0, 1, 1, reg_a};
const format_descriptor_t fmt_z = {"zzz", "z", 0, 0, 1, 1, reg_z};
// 8192 is the gap: while a file of this format is no longer than that, new headers inside it are
// not looked for.
const format_descriptor_t fmt_g = {"ggg", "gap", 8192, 0, 1, 1, reg_g};
const format_descriptor_t fmt_b = {"bbb", "bad", 0, 0, 1, 1, reg_b};
// 4096 is the largest size of a file of this format; carving stops adding blocks there.
const format_descriptor_t fmt_m = {"mmm", "max", 0, 4096, 1, 1, reg_m};
const format_descriptor_t fmt_e = {"eee", "end", 0, 0, 1, 1, reg_e};

// The leading 1 enables a format, and the entry with a null descriptor ends the list.
format_enable_t test_list[] = {{1, &fmt_a}, {1, &fmt_z}, {1, &fmt_g}, {1, &fmt_b},
                               {1, &fmt_m}, {1, &fmt_e}, {0, nullptr}};

// ---- the used-space hook: cluster size and a range to take out ----

unsigned hook_cluster = 512;
// A start above the end is an empty range: nothing is taken out unless a test sets other values.
uint64_t hook_remove_start = 1, hook_remove_end = 0;
// The hook gets no argument for test settings, so they come through the globals above. What it
// returns becomes the block size of the pass.
unsigned test_remover(list_search_space *space, disk *, const partition *) {
  // The search space is changed under its own lock, which is held until the return.
  std::lock_guard<std::mutex> guard(space->lock);
  search_space_remove(space, hook_remove_start, hook_remove_end);
  return hook_cluster;
}
// The same removal as a file system with 512-byte clusters and nothing in use reports it.
unsigned cluster_512(list_search_space *, disk *, const partition *) { return 512; }

// A copy of what the tests compare, independent of the result list, so that it can be used after
// the list and the session are freed.
struct result {
  uint64_t start, size, length;
  std::string name;
  bool operator==(const result &o) const {
    return start == o.start && size == o.size && length == o.length && name == o.name;
  }
};
// Lets a failed comparison print the candidates instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const result &r) {
  return os << "{" << r.start << ", " << r.size << ", " << r.length << ", " << r.name << "}";
}

// Copies the candidates in list order and then empties the list, so a second call on the same
// session would not return them again.
std::vector<result> take_results(carve_session *session) {
  std::vector<result> out;
  for (const carve_result_t *r = result_list_first(&session->result_list); r; r = result_list_next(r))
    out.push_back({candidate_start(r), r->size, candidate_length(r), r->name});
  result_list_free(&session->result_list);
  return out;
}

// Writes the text without its terminating zero. The caller keeps offset plus length inside the
// image.
void put(std::vector<uint8_t> &img, uint64_t offset, const char *text) {
  std::memcpy(img.data() + offset, text, std::strlen(text));
}

// Settings of one pass; the defaults carve the whole disk from the start in 512-byte blocks with
// nothing in use. FAT32 makes the pass ask the hook for the cluster size, UP_UNKNOWN does not.
// run_flag counts only when run_pass makes its own parameters.
struct pass_run {
  int kind = UP_FAT32;
  unsigned cluster = 512;
  uint64_t remove_start = 1, remove_end = 0;
  uint64_t resume = PROGRESS_UNSET;
  int run_flag = 1;
};

std::vector<result> run_pass(disk *d, const pass_run &opt, carve_params_t *params = nullptr) {
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  p->upart_type = opt.kind;
  // The hook reads these during the pass, so they must be set before carve_partition.
  hook_cluster = opt.cluster;
  hook_remove_start = opt.remove_start;
  hook_remove_end = opt.remove_end;
  carve_session *session = carve_session_new();
  session->fs_hooks = {test_remover, nullptr, nullptr};
  carve_params_t local{};
  carve_params_t *pp = params ? params : &local;
  // Stored for a caller's parameters too, in contrast to run_flag.
  pp->progress_offset.store(opt.resume);
  // A caller's run_flag is left alone: StopWhilePaused hands in a paused one and changes it from
  // its own thread, and a store here would start the pass.
  if (params == nullptr)
    pp->run_flag.store(opt.run_flag);
  carve_options_t options;
  options.list = test_list;
  carve_partition(session, d, p, pp, &options);
  free_partition(p);
  // Taken before the session is freed, since the candidates are in its list.
  std::vector<result> out = take_results(session);
  // The pass leaves nothing behind in its session but the candidates.
  EXPECT_EQ(session->search_space.head, nullptr);
  EXPECT_EQ(session->index.index_head, nullptr);
  EXPECT_EQ(session->index.pending_head, nullptr);
  carve_session_free(session);
  return out;
}

std::vector<result> run_image(const std::vector<uint8_t> &img, const pass_run &opt) {
  disk *d = mem_disk_open(img);
  auto out = run_pass(d, opt);
  d->close(d);
  return out;
}

TEST(CarvePass, HeaderEndsThePreviousFileAtTheBlockBefore) {
  std::vector<uint8_t> img(64 * 512);
  // Blocks 2 and 10 make a first file of (10 - 2) * 512 = 4096 bytes; the second gets the
  // remaining 64 - 10 = 54 blocks.
  put(img, 2 * 512, "AAAA");
  put(img, 10 * 512, "ZZZZ");
  // The last file runs to the end of the search space and is kept.
  EXPECT_EQ(run_image(img, {}), (std::vector<result>{{1024, 4096, 4096, "0000002.aaa"},
                                                     {5120, 54 * 512, 54 * 512, "0000010.zzz"}}));
}

TEST(CarvePass, HeaderGapSkipsTheSearch) {
  std::vector<uint8_t> img(64 * 512);
  put(img, 0, "GGGG");
  put(img, 16 * 512, "AAAA"); // size 8192 = the gap: not searched
  put(img, 17 * 512, "AAAA"); // size 8704 > the gap
  const auto r = run_image(img, {});
  ASSERT_EQ(r.size(), 2u);
  // Block 16 belongs to this file although it begins with a magic, because at 8192 bytes the gap
  // was not yet exceeded. The header in block 17 is the first one looked at and ends the file at
  // 17 blocks.
  EXPECT_EQ(r[0], (result{0, 17 * 512, 17 * 512, "0000000.ggg"}));
  EXPECT_EQ(r[1].start, 17u * 512);
}

TEST(CarvePass, DataCheckFailingOnTheFirstBlockGivesARejectedCandidate) {
  std::vector<uint8_t> img(32 * 512);
  put(img, 4 * 512, "BBBB");
  put(img, 6 * 512, "AAAA");
  log_capture log(LOG_ALL_LEVELS);
  const auto r = run_image(img, {});
  ASSERT_EQ(r.size(), 2u);
  // A rejected file stays in the list with size 0 and the name of its sector, so users of the list
  // have to skip empty candidates.
  EXPECT_EQ(r[0], (result{2048, 0, 0, "0000004.bbb"}));
  EXPECT_EQ(r[1].start, 3072u);
  // Its block went back tagged: the summary counts it.
  EXPECT_TRUE(log.has("sectors contains unknown data, 1 invalid files found and rejected.\n")) << log.text();
}

TEST(CarvePass, MaximumSizeEndsTheFile) {
  std::vector<uint8_t> img(32 * 512);
  put(img, 0, "MMMM");
  log_capture log(LOG_ALL_LEVELS);
  const auto r = run_image(img, {});
  ASSERT_EQ(r.size(), 1u);
  // Eight blocks of 512. Without the limit the zeros after the header would extend the file to the
  // end of the disk, 16384 bytes.
  EXPECT_EQ(r[0].size, 4096u);
  EXPECT_TRUE(log.has("File should not be bigger than 4096, stop adding data\n"));
}

TEST(CarvePass, DataCheckGivesTheExactLength) {
  std::vector<uint8_t> img(32 * 512);
  put(img, 512, "EEEE");
  put(img, 512 + 1500, "END!");
  put(img, 4 * 512, "AAAA"); // the block right after the end starts a new file
  const auto r = run_image(img, {});
  ASSERT_EQ(r.size(), 2u);
  // The mark ends at 512 + 1500 + 4 = 2016, which is 1504 bytes into the file. size stays in whole
  // blocks, three of them or 1536, and the last one ends at 2048 where the next file starts.
  EXPECT_EQ(r[0], (result{512, 1536, 1504, "0000001.eee"}));
  EXPECT_EQ(r[1].start, 2048u);
}

TEST(CarvePass, UsedSpaceIsNotCarved) {
  std::vector<uint8_t> img(64 * 512);
  put(img, 8 * 512, "AAAA");
  put(img, 20 * 512, "ZZZZ");
  log_capture log(LOG_ALL_LEVELS);
  pass_run opt;
  opt.cluster = 1024;
  // The inclusive range covers blocks 8 to 15 and with them the AAAA header, so that file must not
  // appear. The ZZZZ header at 10240 lies on the 1024-byte grid.
  opt.remove_start = 4096;
  opt.remove_end = 8191;
  const auto r = run_image(img, opt);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].start, 20u * 512);
  EXPECT_EQ(r[0].size, (64u - 20) * 512);
  EXPECT_TRUE(log.has("Pass 0 (blocksize=1024) STATUS_FIND_OFFSET\n"));
  EXPECT_TRUE(log.has("blocksize=1024, offset=0\n"));
}

TEST(CarvePass, WithoutAClusterSizeTheGridComesFromTheHeaders) {
  std::vector<uint8_t> img(64 * 1024);
  put(img, 4096, "AAAA");
  put(img, 12288, "ZZZZ");
  put(img, 20480, "AAAA");
  log_capture log(LOG_ALL_LEVELS);
  pass_run opt;
  opt.kind = UP_UNKNOWN; // no used-space removal
  const auto r = run_image(img, opt);
  EXPECT_TRUE(log.has("Pass 0 (blocksize=0) STATUS_FIND_OFFSET\n"));
  // The headers at 4096, 12288 and 20480 are 8192 apart, and each leaves the remainder 4096 when
  // divided by 8192. That gives the block size and the offset of the grid.
  EXPECT_TRUE(log.has("blocksize=8192, offset=4096\n")) << log.text();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0], (result{4096, 8192, 8192, "0000008.aaa"}));
  EXPECT_EQ(r[1], (result{12288, 8192, 8192, "0000024.zzz"}));
}

TEST(CarvePass, ResumesAtProgressOffset) {
  std::vector<uint8_t> img(64 * 512);
  put(img, 2 * 512, "AAAA");
  put(img, 20 * 512, "ZZZZ");
  pass_run opt;
  // Byte 8192 lies behind the header in block 2, so that file is not found, and its blocks after
  // the resume point do not make a candidate of their own.
  opt.resume = 16 * 512;
  const auto r = run_image(img, opt);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].start, 20u * 512);
}

TEST(CarvePass, StopWhilePaused) {
  std::vector<uint8_t> img(64 * 512);
  put(img, 0, "AAAA");
  put(img, 8 * 512, "ZZZZ");
  disk *d = mem_disk_open(img);
  carve_params_t params{};
  // 0 pauses the pass, 1 lets it run and -1 stops it.
  params.run_flag.store(0);
  log_capture log(LOG_ALL_LEVELS);
  std::vector<result> r;
  std::thread worker([&] { r = run_pass(d, {}, &params); });
  // Time for the worker to reach the pause. The missing log line then shows that a paused pass
  // waits and does not end by itself.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(log.has("Quarrion has been stopped"));
  params.run_flag.store(-1);
  worker.join();
  EXPECT_TRUE(log.has("Quarrion has been stopped\n"));
  // The step that saw the stop still ran (it started the file at block 0); that file is dropped.
  EXPECT_TRUE(r.empty());
  // The counter includes the dropped file, so it can be higher than the number of candidates.
  EXPECT_EQ(params.file_nbr, 1u);
  d->close(d);
}

// A pass stopped at any block and continued (its search space, grid and results carried over)
// carves exactly what one whole pass carves: a file cut by the stop is carved again from its header.
TEST(CarvePass, AStoppedPassContinuedCarvesWhatAWholePassCarves) {
  // Gives five candidates: AAAA from block 2, EEEE from block 10 with its end mark in block 13,
  // ZZZZ from block 30, the rejected BBBB at block 40 and MMMM from block 44, ended by its maximum
  // size. A stop can thus fall before, inside and after each kind of file.
  std::vector<uint8_t> img(64 * 512);
  put(img, 2 * 512, "AAAA");
  put(img, 10 * 512, "EEEE");
  put(img, 13 * 512 + 100, "END!");
  put(img, 30 * 512, "ZZZZ");
  put(img, 40 * 512, "BBBB");
  put(img, 44 * 512, "MMMM");
  disk *d = mem_disk_open(img);
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  p->upart_type = UP_FAT32;
  // Set by hand because this test calls carve_partition itself and not through run_pass.
  hook_cluster = 512;
  hook_remove_start = 20 * 512; // in use: never carved
  hook_remove_end = 24 * 512 - 1;
  carve_options_t options;
  options.list = test_list;
  auto pass = [&](carve_session *session, carve_params_t &params) {
    params.run_flag.store(1);
    carve_partition(session, d, p, &params, &options);
    // Holds for a stopped pass as well: what is left to carve is then in stopped_space, not in the
    // search space.
    EXPECT_EQ(session->search_space.head, nullptr);
  };
  carve_session *whole = carve_session_new();
  whole->fs_hooks = {test_remover, nullptr, nullptr};
  carve_params_t params{};
  pass(whole, params);
  EXPECT_EQ(whole->pass_state, PASS_DONE);
  const std::vector<result> expected = take_results(whole);
  carve_session_free(whole);
  ASSERT_EQ(expected.size(), 5u);

  // One round for each of the 64 blocks. Each starts with a new session, so no stop depends on the
  // one before.
  for (uint64_t stop = 0; stop < 64 * 512; stop += 512) {
    SCOPED_TRACE("stopped at block " + std::to_string(stop / 512));
    carve_session *session = carve_session_new();
    session->fs_hooks = {test_remover, nullptr, nullptr};
    carve_params_t first{};
    first.stop_offset = stop;
    pass(session, first);
    ASSERT_EQ(session->pass_state, PASS_STOPPED);
    for (const auto &[start, end] : session->stopped_space) // the used range stays out
      EXPECT_TRUE(end < 20 * 512 || start >= 24 * 512) << start << "-" << end;
    // The block grid and the file counter live in the parameters and have to be carried over by
    // the caller. Stopped space and results stay in the session, which is why both passes use the
    // same one.
    carve_params_t second{};
    second.blocksize = first.blocksize;
    second.offset = first.offset;
    second.file_nbr = first.file_nbr;
    // Set between the two passes, so the second one goes on from the stopped space instead of
    // starting over.
    session->resuming = true;
    pass(session, second);
    EXPECT_EQ(session->pass_state, PASS_DONE);
    EXPECT_TRUE(session->stopped_space.empty());
    // The comparison includes the order: candidates of the two passes together form the same list
    // as one pass, with none doubled and none lost.
    EXPECT_EQ(take_results(session), expected);
    carve_session_free(session);
  }
  free_partition(p);
  d->close(d);
  // Back to the empty range, since the globals outlive this test.
  hook_remove_start = 1;
  hook_remove_end = 0;
}

// A disk of zeros with a few bytes set, of any size, that allocates nothing per read.
struct pattern_disk {
  // Disk offset and the text that stands there; everything else reads as zero. The disk points to
  // this object, which must outlive it.
  std::map<uint64_t, std::string> bytes;
  static int pread(disk *d, void *buffer, unsigned count, uint64_t offset) {
    auto *self = static_cast<pattern_disk *>(d->backend_data);
    if (offset >= d->disk_size)
      return 0;
    // Reads across the end are shortened. Subtracting the offset from the size cannot wrap,
    // because offsets at or past the end have returned 0 above.
    if (count > d->disk_size - offset)
      count = (unsigned)(d->disk_size - offset);
    std::memset(buffer, 0, count);
    // Copies byte by byte whatever part of a text falls into the range, so a text cut by the
    // border of a read comes out right in both reads.
    for (auto &[at, text] : self->bytes)
      for (size_t i = 0; i < text.size(); i++)
        if (at + i >= offset && at + i < offset + count)
          static_cast<uint8_t *>(buffer)[at + i - offset] = (uint8_t)text[i];
    return (int)count;
  }
  static void close(disk *d) { disk_free(d); }
  disk *open(uint64_t size) {
    disk *d = disk_new();
    d->disk_size = d->real_size = size;
    d->sector_size = 512;
    d->pread = pread;
    d->close = close;
    d->backend_data = this;
    return d;
  }
};

TEST(CarvePass, FatVolumeStopsFilesBelow2GiB) {
  pattern_disk pd;
  pd.bytes[0] = "AAAA";
  // 1 MiB more than 2 GiB, so the file would pass the limit if nothing stopped it.
  disk *d = pd.open((1ULL << 31) + (1ULL << 20));
  log_capture log(LOG_ALL_LEVELS);
  pass_run opt;
  // With 64 KiB blocks the disk has 32784 of them; with 512 bytes it would be over four million
  // steps.
  opt.cluster = 65536;
  const auto r = run_pass(d, opt);
  ASSERT_GE(r.size(), 1u);
  EXPECT_EQ(r[0].start, 0u);
  // The limit is 2147483647, one byte below 2 GiB. A file of 32768 blocks would be exactly 2 GiB
  // and too big, so it ends at 32767 blocks, 2147418112 bytes.
  EXPECT_EQ(r[0].size, (1ULL << 31) - 65536);
  EXPECT_TRUE(log.has("File should not be bigger than 2147483647, stop adding data\n"));
  d->close(d);
}

TEST(CarvePass, FatRuleFollowsKindOrSystemIndicator) {
  partition p{};
  EXPECT_FALSE(partition_is_fat(&p));
  for (int kind : {UP_FAT12, UP_FAT16, UP_FAT32}) {
    p.upart_type = kind;
    EXPECT_TRUE(partition_is_fat(&p));
  }
  p.upart_type = UP_NTFS;
  EXPECT_FALSE(partition_is_fat(&p));
  // upart_type is still UP_NTFS here: a FAT system indicator is enough by itself, whatever the
  // detected kind says.
  for (unsigned t : {0x01u, 0x0Bu, 0x0Cu, 0x1Eu}) {
    p.part_type_i386 = t;
    EXPECT_TRUE(partition_is_fat(&p)) << t;
  }
  p.part_type_i386 = 0x07;
  EXPECT_FALSE(partition_is_fat(&p));
}

// A reader on another thread follows result_list while the pass appends, toggles run_flag and reads
// progress_offset (run under ThreadSanitizer to check the publication).
TEST(CarvePass, ConcurrentReaderPauseAndProgress) {
  // Each file is four blocks or 2048 bytes, and neighbours have different formats. File i
  // therefore starts at i * 2048.
  const unsigned files = 3000;
  std::vector<uint8_t> img((size_t)files * 4 * 512);
  for (unsigned i = 0; i < files; i++)
    put(img, (uint64_t)i * 4 * 512, i % 2 ? "AAAA" : "ZZZZ");
  disk *d = mem_disk_open(img);
  carve_session *session = carve_session_new();
  carve_params_t params{};
  params.run_flag.store(1);
  std::atomic<bool> done{false};
  std::vector<uint64_t> seen;
  uint64_t max_progress = 0;
  std::thread reader([&] {
    const carve_result_t *last = nullptr;
    unsigned toggles = 0;
    for (;;) {
      // Read before the list is followed, not after. Candidates appended before done was set are
      // then picked up in this last round; with the two steps swapped, those added in between
      // would be missed.
      const bool finished = done.load();
      // Goes on from the last node seen. Its next is null until the pass appends another, so the
      // same node can be asked again in a later round.
      const carve_result_t *next = last ? result_list_next(last) : result_list_first(&session->result_list);
      while (next != nullptr) {
        seen.push_back(candidate_start(next));
        last = next;
        next = result_list_next(last);
      }
      const uint64_t p = params.progress_offset.load();
      // PROGRESS_UNSET is a marker and not an offset; it must not enter the maximum.
      if (p != PROGRESS_UNSET && p > max_progress)
        max_progress = p;
      if (finished)
        break;
      // Pauses the pass twice, after more than 100 and more than 200 candidates seen, 20 ms each
      // time. Nothing may be lost or doubled by it.
      if (toggles < 2 && seen.size() > 100 * (toggles + 1)) {
        params.run_flag.store(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        params.run_flag.store(1);
        toggles++;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  p->upart_type = UP_FAT32;
  session->fs_hooks = {cluster_512, nullptr, nullptr};
  carve_options_t options;
  options.list = test_list;
  carve_partition(session, d, p, &params, &options);
  done.store(true);
  reader.join();
  // seen and max_progress are plain variables of the reader, so they are read after the join.
  ASSERT_EQ(seen.size(), files);
  for (unsigned i = 0; i < files; i++)
    ASSERT_EQ(seen[i], (uint64_t)i * 2048);
  EXPECT_LE(max_progress, d->disk_size);
  // Returns the number of candidates freed. It has to wait for the reader to end, which holds a
  // pointer into the list.
  EXPECT_EQ(result_list_free(&session->result_list), files);
  carve_session_free(session);
  free_partition(p);
  d->close(d);
}

// Two sessions carve two disks at the same time, each on its own thread: each gets exactly the
// candidates of its own disk (and, under ThreadSanitizer, nothing is shared between them).
TEST(CarvePass, SessionsRunSideBySide) {
  // Each thread gets one side and writes got there; want is filled before the threads start and
  // only read afterwards.
  struct side {
    std::vector<uint8_t> img;
    std::vector<result> want, got;
  };
  side sides[2];
  for (unsigned s = 0; s < 2; s++) {
    const unsigned files = 200 + 100 * s;
    sides[s].img.resize((size_t)files * 4 * 512);
    for (unsigned i = 0; i < files; i++) {
      put(sides[s].img, (uint64_t)i * 4 * 512, s == 0 ? "AAAA" : "ZZZZ");
      char name[32];
      // Four sectors per file: for i = 5 on the first disk the name is 0000020.aaa and the start
      // 10240.
      std::snprintf(name, sizeof(name), "%07u.%s", i * 4, s == 0 ? "aaa" : "zzz");
      sides[s].want.push_back({(uint64_t)i * 2048, 2048, 2048, name});
    }
  }
  auto carve = [](side *sd) {
    disk *d = mem_disk_open(sd->img);
    partition *p = new_partition(&arch_none);
    p->part_size = d->disk_size;
    p->upart_type = UP_FAT32;
    carve_session *session = carve_session_new();
    // cluster_512 and not test_remover, which reads the global hook settings: the two passes must
    // have nothing in common.
    session->fs_hooks = {cluster_512, nullptr, nullptr};
    carve_params_t params{};
    carve_options_t options;
    options.list = test_list;
    carve_partition(session, d, p, &params, &options);
    sd->got = take_results(session);
    carve_session_free(session);
    free_partition(p);
    d->close(d);
  };
  std::thread first(carve, &sides[0]);
  std::thread second(carve, &sides[1]);
  first.join();
  // Both results are compared after the two joins, when no thread writes them any more.
  second.join();
  for (const side &sd : sides)
    EXPECT_EQ(sd.got, sd.want);
}

} // namespace
