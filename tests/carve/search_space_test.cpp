/*
 * Checks the bookkeeping of byte ranges, all inclusive at both ends: the linked runs of space
 * still to search, and the runs of blocks gathered for one file. Blocks leave the search space
 * through a cursor and offset, and go back to it when a file is dropped or cut short. A run may
 * carry a tag that marks its start, and those tags later decide the block size and its offset. The
 * tests flatten each linked list into a vector, in list order, and compare it with the expected
 * runs.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "carve/search_space.h"

namespace {

using runs = std::vector<std::pair<uint64_t, uint64_t>>;

// Owns a search space built from untagged runs and frees it on scope exit, so a test using it
// needs no search_space_free of its own.
struct space {
  list_search_space list;
  explicit space(const runs &r) {
    for (auto &[s, e] : r)
      search_space_add_untagged(&list, s, e);
  }
  ~space() { search_space_free(&list); }
  runs get() const {
    runs out;
    const alloc_data_t *prev = nullptr;
    for (const alloc_data_t *a = list.head; a != nullptr; a = a->next) {
      // The back links are checked along the way: the head must have a null prev, and each later
      // node must point to the one before it.
      EXPECT_EQ(a->prev, prev);
      prev = a;
      out.emplace_back(a->start, a->end);
    }
    return out;
  }
};

// One removal of [start, end] and the runs expected afterwards. Both ends belong to the range, so
// removing 100 to 199 from [0, 999] leaves [0, 99] and [200, 999].
struct remove_case {
  const char *what;
  runs before;
  uint64_t start, end;
  runs after;
};

// The single-byte rows (100 to 100, 999 to 999) pin down the inclusive ends. The last row ends at
// UINT64_MAX, where end + 1 wraps to 0, so a removal that relies on that sum would fail there.
TEST(SearchSpaceRemove, Table) {
  const remove_case cases[] = {
      {"middle splits", {{0, 999}}, 100, 199, {{0, 99}, {200, 999}}},
      {"whole run", {{0, 999}}, 0, 999, {}},
      {"covering range", {{100, 199}}, 0, 5000, {}},
      {"low side", {{100, 999}}, 0, 199, {{200, 999}}},
      {"high side", {{100, 999}}, 500, 2000, {{100, 499}}},
      {"exact start", {{100, 999}}, 100, 100, {{101, 999}}},
      {"exact end", {{100, 999}}, 999, 999, {{100, 998}}},
      {"across runs", {{0, 99}, {200, 299}, {400, 499}, {600, 699}}, 50, 450, {{0, 49}, {451, 499}, {600, 699}}},
      {"gap only", {{0, 99}, {200, 299}}, 100, 199, {{0, 99}, {200, 299}}},
      {"start after end", {{0, 999}}, 500, 499, {{0, 999}}},
      {"empty list", {}, 0, 10, {}},
      {"top of range", {{0, UINT64_MAX}}, 10, UINT64_MAX, {{0, 9}}},
  };
  for (const auto &c : cases) {
    space s(c.before);
    search_space_remove(&s.list, c.start, c.end);
    EXPECT_EQ(s.get(), c.after) << c.what;
  }
}

TEST(SearchSpaceRemove, SequencesInAnyOrderMatchAPlainModel) {
  // Used-space removals arrive in ascending order (and sometimes not); the result must be the same
  // as removing byte by byte from a plain model, whatever the order.
  const uint64_t size = 4000;
  // The ranges overlap, touch, arrive out of order and cover earlier gaps. The second sequence
  // ends up removing all 4000 bytes, and the third finishes with a reversed range that must change
  // nothing.
  const std::vector<std::vector<std::pair<uint64_t, uint64_t>>> sequences = {
      {{10, 19}, {30, 39}, {40, 40}, {100, 199}, {150, 300}, {999, 1999}, {3990, 3999}},
      {{500, 600}, {100, 120}, {50, 55}, {601, 700}, {0, 9}, {2000, 2000}, {1, 3999}},
      {{200, 299}, {250, 260}, {100, 399}, {401, 401}, {399, 402}, {3000, 2000}},
  };
  for (const auto &seq : sequences) {
    space s({{0, size - 1}});
    std::vector<bool> model(size, true);
    for (auto [a, b] : seq) {
      search_space_remove(&s.list, a, b);
      // A reversed range such as 3000 to 2000 never enters this loop, so the model also treats it
      // as no removal. The size test keeps the index inside the vector.
      for (uint64_t x = a; x <= b && x < size; x++)
        model[x] = false;
    }
    runs want;
    for (uint64_t x = 0; x < size; x++) {
      if (!model[x])
        continue;
      // Neighbouring bytes that survive are joined into the longest possible run, so the
      // comparison also fails if the list splits a run without a byte removed between the parts.
      if (!want.empty() && want.back().second + 1 == x)
        want.back().second = x;
      else
        want.emplace_back(x, x);
    }
    EXPECT_EQ(s.get(), want);
  }
}

TEST(SearchSpaceRemove, MovedStartLosesTagSplitUpperIsUntagged) {
  list_search_space list;
  // A made-up address with no object behind it: the test only compares it, so nothing on this path
  // may read through it.
  auto *tag = reinterpret_cast<format_stats_t *>(0x10);
  search_space_add_tagged(&list, 0, 999, tag);
  search_space_add_tagged(&list, 2000, 2999, tag);
  search_space_remove(&list, 100, 199);   // split: lower part keeps its start and tag
  search_space_remove(&list, 2000, 2099); // start moves: tag goes
  ASSERT_NE(list.head, nullptr);
  EXPECT_EQ(list.head->stats, tag);
  EXPECT_EQ(list.head->next->start, 200u);
  EXPECT_EQ(list.head->next->stats, nullptr);
  EXPECT_EQ(list.head->next->data, 1);
  EXPECT_EQ(list.head->next->next->start, 2100u);
  EXPECT_EQ(list.head->next->next->stats, nullptr);
  search_space_free(&list);
}

} // namespace

#include "carve/format_registry.h"
#include "support/log_capture.h"
#include "disk/disk_mem.h"
#include "partition/partition.h"

namespace {

// Two tags told apart by address alone; their contents are equal.
format_stats_t tag_a{0, 0, nullptr};
format_stats_t tag_b{0, 0, nullptr};

struct tagged_run {
  uint64_t start, end;
  format_stats_t *tag;
  bool operator==(const tagged_run &o) const { return start == o.start && end == o.end && tag == o.tag; }
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// tagged_run. A failure then prints runs as [1000,1999 a] instead of raw bytes.
std::ostream &operator<<(std::ostream &os, const tagged_run &r) {
  return os << "[" << r.start << "," << r.end << (r.tag == &tag_a ? " a" : r.tag == &tag_b ? " b" : "") << "]";
}

std::vector<tagged_run> tagged(const list_search_space &l) {
  std::vector<tagged_run> out;
  for (const alloc_data_t *a = l.head; a != nullptr; a = a->next)
    out.push_back({a->start, a->end, a->stats});
  return out;
}

// One 512-byte block removed at offset, with the cursor and offset expected afterwards.
// cursor_index counts runs in the list before the call, cursor_after in the list after it, since
// the removal can add or delete a run.
struct remove_block_case {
  const char *what;
  runs before;
  unsigned cursor_index; // run the cursor starts on
  uint64_t offset;
  runs after;
  int cursor_after; // index of the cursor run afterwards, -1 = none
  uint64_t offset_after;
};

// Removing a block moves the cursor to the next byte left to search. Taking 3584 to 4095 off the
// end of [0, 4095] moves on to the next run at 8192, while taking 1024 to 1535 from its middle
// leaves the cursor on the new upper run at 1536. With no run left, the cursor is null and the
// offset is just past the block, 512.
TEST(FileBlockRemove, Table) {
  const remove_block_case cases[] = {
      {"at the start", {{0, 4095}}, 0, 0, {{512, 4095}}, 0, 512},
      {"at the end", {{0, 4095}, {8192, 9215}}, 0, 3584, {{0, 3583}, {8192, 9215}}, 1, 8192},
      {"inside splits, cursor on the upper part", {{0, 4095}}, 0, 1024, {{0, 1023}, {1536, 4095}}, 1, 1536},
      {"last block of the run deletes it", {{0, 511}, {4096, 8191}}, 0, 0, {{4096, 8191}}, 0, 4096},
      {"last block of the last run", {{0, 511}}, 0, 0, {}, -1, 512},
      {"stale cursor is searched for", {{0, 1023}, {4096, 8191}}, 0, 4096, {{0, 1023}, {4608, 8191}}, 1, 4608},
  };
  for (const auto &c : cases) {
    space s(c.before);
    alloc_data_t *cursor = s.list.head;
    for (unsigned i = 0; i < c.cursor_index; i++)
      cursor = cursor->next;
    uint64_t offset = c.offset;
    EXPECT_EQ(file_block_remove_from_sp(&s.list, &cursor, &offset, 512), 0) << c.what;
    EXPECT_EQ(s.get(), c.after) << c.what;
    // The expected node is looked up in the changed list, because the run the cursor started on
    // may have been deleted.
    alloc_data_t *want = s.list.head;
    for (int i = 0; i < c.cursor_after && want != nullptr; i++)
      want = want->next;
    if (c.cursor_after < 0)
      want = nullptr;
    EXPECT_EQ(cursor, want) << c.what;
    EXPECT_EQ(offset, c.offset_after) << c.what;
  }
}

TEST(FileBlockRemove, BlockNoRunHoldsIsLoggedAndChangesNothing) {
  log_capture log(LOG_ALL_LEVELS);
  space s({{0, 1023}});
  alloc_data_t *cursor = s.list.head;
  // The block would cover 768 to 1279 but the run ends at 1023. A partial fit counts as a failure,
  // and the list, cursor and offset must all stay as they were.
  uint64_t offset = 768; // runs past the end of the run
  EXPECT_EQ(file_block_remove_from_sp(&s.list, &cursor, &offset, 512), -1);
  EXPECT_EQ(s.get(), (runs{{0, 1023}}));
  EXPECT_EQ(cursor, s.list.head);
  EXPECT_EQ(offset, 768u);
  EXPECT_TRUE(log.has("file_block_remove_from_sp(list_search_space, alloc_data_t **new_current_search_space, "
                      "uint64_t *offset, const unsigned int blocksize) failed\n"));
}

// The tag marks the run's start, so it must go once that start moves from 0 to 512.
TEST(FileBlockRemove, StartOfTaggedRunClearsTag) {
  list_search_space l;
  search_space_add_tagged(&l, 0, 4095, &tag_a);
  alloc_data_t *cursor = l.head;
  uint64_t offset = 0;
  file_block_remove_from_sp(&l, &cursor, &offset, 512);
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{512, 4095, nullptr}}));
  search_space_free(&l);
}

TEST(SearchSpaceTag, StartInsideOutside) {
  list_search_space l;
  search_space_add_untagged(&l, 1000, 9999);
  alloc_data_t *run = l.head;
  // A position at the run's start tags the run in place, one inside it splits the run and returns
  // the tagged upper part, and one outside it returns the run it was given with nothing changed.
  EXPECT_EQ(search_space_tag_header(&l, run, 1000, &tag_a), run);
  alloc_data_t *upper = search_space_tag_header(&l, run, 4096, &tag_b);
  EXPECT_NE(upper, run);
  EXPECT_EQ(search_space_tag_header(&l, upper, 20000, &tag_a), upper);
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{1000, 4095, &tag_a}, {4096, 9999, &tag_b}}));
  search_space_free(&l);
}

TEST(SearchSpaceGiveBack, Untagged) {
  list_search_space l;
  search_space_add_tagged(&l, 2000, 2999, &tag_a);
  search_space_add_untagged(&l, 5000, 5999);
  // A tagged run starting right after does not grow down; nothing ends before: a new run.
  search_space_add_untagged(&l, 1000, 1999);
  // An untagged run starting right after grows down.
  search_space_add_untagged(&l, 4000, 4999);
  // A run ending right before grows up (the tag stays: it marks the start).
  search_space_add_untagged(&l, 3000, 3499);
  // Appended at the end.
  search_space_add_untagged(&l, 9000, 9999);
  search_space_add_untagged(&l, 10, 5); // nothing
  // [1000, 1999] and [2000, 3499] touch but stay apart: joining them would move the tagged start
  // from 2000 to 1000.
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{1000, 1999, nullptr},
                                                {2000, 3499, &tag_a},
                                                {4000, 5999, nullptr},
                                                {9000, 9999, nullptr}}));
  search_space_free(&l);
}

// Joining a tagged range to the run before it would bury the start that the tag marks. Growing the
// run after it downwards is fine, because the range's own start, here 2000, becomes the start of
// the joined run.
TEST(SearchSpaceGiveBack, TaggedNeverMergesWithTheRunBefore) {
  list_search_space l;
  search_space_add_untagged(&l, 0, 999);
  search_space_add_untagged(&l, 3000, 3999);
  search_space_add_tagged(&l, 1000, 1999, &tag_a); // after [0, 999]: a run of its own
  search_space_add_tagged(&l, 2000, 2999, &tag_b); // grows [3000, 3999] down and tags it
  search_space_add_tagged(&l, 8000, 8999, &tag_a); // appended
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{0, 999, nullptr},
                                                {1000, 1999, &tag_a},
                                                {2000, 3999, &tag_b},
                                                {8000, 8999, &tag_a}}));
  search_space_free(&l);
}

runs of(const file_run_list &b) {
  runs out;
  for (const file_run_t *r = b.head; r; r = r->next)
    out.emplace_back(r->start, r->end);
  return out;
}

// 4608 follows directly on 4096 + 512, so it extends the first run to 5119; 8192 leaves a gap and
// starts a second run.
TEST(FileBlocks, AppendExtendsOrStartsRun) {
  file_run_list b{};
  file_block_append(&b, 4096, 512);
  file_block_append(&b, 4608, 512);
  file_block_append(&b, 8192, 512);
  EXPECT_EQ(of(b), (runs{{4096, 5119}, {8192, 8703}}));
  free_file_runs(&b);
  EXPECT_EQ(b.head, nullptr);
}

// Only the first run given back takes the tag, since the file's header lies there; [4096, 4607]
// returns untagged. The block list is left empty, so it needs no separate free.
TEST(FileBlocks, ZeroSizeFinishGivesEverythingBackFirstTagged) {
  list_search_space l;
  search_space_add_untagged(&l, 10000, 19999);
  file_run_list b{};
  file_block_append(&b, 0, 512);
  file_block_append(&b, 512, 512);
  file_block_append(&b, 4096, 512);
  file_block_free(&l, &b, &tag_a);
  EXPECT_EQ(b.head, nullptr);
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{0, 1023, &tag_a}, {4096, 4607, nullptr}, {10000, 19999, nullptr}}));
  search_space_free(&l);
}

// The size counts bytes along the runs and is rounded up to whole blocks. For 1500 bytes that is
// three blocks: two fill [0, 1023] and the third keeps [4096, 4607]. In these cases the result is
// 1 when a whole run goes back, and 0 when nothing or only the tail of the last run does.
TEST(FileBlocks, TruncateToSize) {
  struct truncate_case {
    const char *what;
    uint64_t size;
    runs kept;
    runs back;
    int cut;
  };
  const truncate_case cases[] = {
      {"all kept", 3072, {{0, 1023}, {4096, 5119}, {8192, 9215}}, {}, 0},
      {"middle of the second run", 1500, {{0, 1023}, {4096, 4607}}, {{4608, 5119}, {8192, 9215}}, 1},
      {"inside the last run", 2100, {{0, 1023}, {4096, 5119}, {8192, 8703}}, {{8704, 9215}}, 0},
      {"end of the first run", 1024, {{0, 1023}}, {{4096, 5119}, {8192, 9215}}, 1},
  };
  for (const auto &c : cases) {
    list_search_space l;
    file_run_list b{};
    // Six blocks that join into three runs of 1024 bytes, 3072 in all.
    for (uint64_t o : {0, 512, 4096, 4608, 8192, 8704})
      file_block_append(&b, o, 512);
    EXPECT_EQ(file_block_truncate(&l, &b, c.size, 512), c.cut) << c.what;
    EXPECT_EQ(of(b), c.kept) << c.what;
    runs back;
    for (const alloc_data_t *a = l.head; a; a = a->next)
      back.emplace_back(a->start, a->end);
    EXPECT_EQ(back, c.back) << c.what;
    free_file_runs(&b);
    search_space_free(&l);
  }
}

// The tagged starts are 4096, 12288 and 20480. Modulo 16384 they leave 4096, 12288 and 4096, so
// that size fails; modulo 8192 all three leave 4096, which becomes the offset. The untagged run at
// 0 does not have to fit.
TEST(FindBlocksize, HalvesUntilEveryTagIsOnTheGrid) {
  list_search_space l;
  search_space_add_untagged(&l, 0, 4095);
  search_space_add_tagged(&l, 4096, 12287, &tag_a);
  search_space_add_tagged(&l, 12288, 20479, &tag_a);
  search_space_add_tagged(&l, 20480, 40000, &tag_b);
  uint64_t offset = 99;
  EXPECT_EQ(find_blocksize(&l, 512, &offset), 8192u);
  EXPECT_EQ(offset, 4096u);
  search_space_free(&l);
}

TEST(FindBlocksize, NoTagEmptyAndSectorFloor) {
  uint64_t offset = 99;
  list_search_space empty;
  // An empty list gives back the sector size passed in and resets the offset, overwriting the 99.
  EXPECT_EQ(find_blocksize(&empty, 512, &offset), 512u);
  EXPECT_EQ(offset, 0u);

  list_search_space l;
  search_space_add_untagged(&l, 70000, 900000);
  EXPECT_EQ(find_blocksize(&l, 512, &offset), 65536u);
  EXPECT_EQ(offset, 70000u % 65536);
  // One tag alone only moves the offset; two that no grid above the sector size holds stop there.
  search_space_add_tagged(&l, 1000001, 1000999, &tag_a);
  EXPECT_EQ(find_blocksize(&l, 512, &offset), 32768u);
  // This is 16961, the remainder of the tagged start; the untagged start 70000 would give 4464.
  EXPECT_EQ(offset, 1000001u % 32768);
  search_space_add_tagged(&l, 2000003, 2000999, &tag_a);
  // The tagged starts leave 65 and 131 modulo 512, so they disagree even at the sector size, and
  // the halving must end there.
  EXPECT_EQ(find_blocksize(&l, 512, &offset), 512u);
  search_space_free(&l);
}

// The two touching runs become [1000, 20000]. Its start rounds up to 4096, which drops the tag,
// and its end, being the last, rounds up to 20479.
TEST(UpdateBlocksize, MergesAdjacentRunAndAlignsEnds) {
  log_capture log(LOG_ALL_LEVELS);
  list_search_space l;
  search_space_add_tagged(&l, 1000, 9999, &tag_a);
  search_space_add_tagged(&l, 10000, 20000, &tag_b);
  update_blocksize(&l, 4096, 0);
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{4096, 20479, nullptr}}));
  EXPECT_TRUE(log.has("blocksize=4096, offset=0\n"));
  search_space_free(&l);
}

TEST(UpdateBlocksize, OffsetGridAndTooSmallRunsGo) {
  list_search_space l;
  search_space_add_tagged(&l, 512, 2000, &tag_a);    // start on the grid (offset 512), end rounded down
  search_space_add_untagged(&l, 2100, 2600);         // start and end rounded: [2560, 2559] is nothing
  search_space_add_untagged(&l, 3000, 3100);         // no whole block: deleted
  search_space_add_tagged(&l, 4608, 9000, &tag_b);   // last: end rounded up to 9727
  // 4608 modulo 1024 is 512, so blocks start at 512, 1536, 2560 and so on. 4608 is on that grid
  // too, which is why tag_b survives.
  update_blocksize(&l, 1024, 512 + 4096);            // offset taken modulo the block size
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{512, 1535, &tag_a}, {4608, 9727, &tag_b}}));
  search_space_free(&l);
}

// The partition claims 1024 to 101023, but the disk's last byte is 8191, so the run must end
// there.
TEST(SearchSpaceInit, PartitionClampedToDisk) {
  disk *d = mem_disk_open(std::vector<uint8_t>(8192));
  partition *p = new_partition(&arch_none);
  p->part_offset = 1024;
  p->part_size = 100000;
  list_search_space l;
  search_space_init(&l, d, p);
  EXPECT_EQ(tagged(l), (std::vector<tagged_run>{{1024, 8191, nullptr}}));
  search_space_init(&l, d, p); // not empty: unchanged
  EXPECT_EQ(tagged(l).size(), 1u);
  search_space_free(&l);
  free_partition(p);
  d->close(d);
}

} // namespace
