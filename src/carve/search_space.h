// The search space: the ordered list of disk byte ranges (both ends inclusive) that may still hold
// lost files. File systems take their used ranges out before carving; the carving pass moves blocks
// out of it and gives them back.
#pragma once

#include <cstdint>
#include <mutex>

struct format_stats_t;
struct file_run_list;
struct disk;
struct partition;

struct alloc_data_t {
  alloc_data_t *prev;
  alloc_data_t *next;
  uint64_t start;           // inclusive
  uint64_t end;             // inclusive
  format_stats_t *stats;    // tag: a header of that format was found at start and not kept
  int data;                 // always 1 for runs made by the carver
};

// The list: head (null when empty), sorted by start, runs disjoint. Only the deep-scan worker
// changes it; every change and the scan job's time estimate take its lock. The operations below do
// not lock: their callers do (the carving pass and the used-space removals around each change they
// make).
struct list_search_space {
  alloc_data_t *head = nullptr;
  // Where the last removal stopped: used-space removals come in ascending order, so the next one
  // starts there instead of at the head (a fragmented volume removes millions of runs). Cleared
  // whenever a run is freed.
  alloc_data_t *remove_hint = nullptr;
  std::mutex lock;
};

// Takes [start, end] out of the list: runs wholly inside are deleted, a run overlapping one side is
// shortened, a run holding the range strictly inside is split. A run whose start moves loses its tag.
// start > end does nothing.
void search_space_remove(list_search_space *list, uint64_t start, uint64_t end);

// Gives back an untagged range: grows an untagged run that starts at end + 1, else a run that ends at
// start - 1, else inserts a new untagged run in order. start > end does nothing.
void search_space_add_untagged(list_search_space *list, uint64_t start, uint64_t end);
// Gives back a tagged range: an untagged run that starts at end + 1 grows down and takes the tag,
// else a new tagged run is inserted in order. It never merges with a run before it.
void search_space_add_tagged(list_search_space *list, uint64_t start, uint64_t end, format_stats_t *stats);
// Frees every run; the list becomes empty.
void search_space_free(list_search_space *list);

// Pass status names written to the log.
enum carve_status : int {
  STATUS_FIND_OFFSET = 0,
  STATUS_UNFORMAT = 1,
  STATUS_EXT2_ON = 2,
  STATUS_EXT2_ON_BF = 3,
  STATUS_EXT2_OFF = 4,
  STATUS_EXT2_OFF_BF = 5,
  STATUS_EXT2_ON_SAVE_EVERYTHING = 6,
  STATUS_EXT2_OFF_SAVE_EVERYTHING = 7,
  STATUS_QUIT = 8,
};
const char *carve_status_name(int status);

// Adds the partition's byte range (its end lowered to the disk's disk_size - 1 and real_size - 1
// when those are smaller) when the list is empty.
void search_space_init(list_search_space *list, const disk *d, const partition *p);
// Tags the run at a header: offset = cursor's start tags the cursor; an offset inside splits the run
// and tags the upper part, which is returned; an offset outside changes nothing.
alloc_data_t *search_space_tag_header(list_search_space *list, alloc_data_t *cursor, uint64_t offset,
                                      format_stats_t *stats);
// Takes the block [*offset, *offset + blocksize - 1] out of the list and leaves the cursor on the
// first byte after it (*cursor null: past the last run). 0, or -1 when no run holds the block (logged;
// nothing changes).
int file_block_remove_from_sp(list_search_space *list, alloc_data_t **cursor, uint64_t *offset,
                              unsigned blocksize);
// Appends a block to a carved file's runs (extending the last run when it ends at offset - 1).
void file_block_append(file_run_list *blocks, uint64_t offset, unsigned blocksize);
// Zero-size finish: every run goes back (the first tagged with stats) and is freed.
void file_block_free(list_search_space *list, file_run_list *blocks, format_stats_t *stats);
// Cuts a finished file's runs to size (whole blocks); returns 1 when at least one whole run went back.
int file_block_truncate(list_search_space *list, file_run_list *blocks, uint64_t size, unsigned blocksize);
// Block size and grid offset from the tagged runs.
unsigned find_blocksize(const list_search_space *list, unsigned sector_size, uint64_t *offset);
// Aligns every run to the grid of blocksize and offset (adjacent runs merge where a start is off it).
void update_blocksize(list_search_space *list, unsigned blocksize, uint64_t offset);
