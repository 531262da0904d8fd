// The search space: the ordered list of disk byte ranges (both ends inclusive) that may still hold
// lost files. File systems take their used ranges out before carving; the carving pass moves blocks
// out of it and gives them back.
#pragma once

#include <cstdint>
#include <mutex>

struct format_stats_t;

struct alloc_data_t {
  alloc_data_t *prev;
  alloc_data_t *next;
  uint64_t start;           // inclusive
  uint64_t end;             // inclusive
  format_stats_t *stats;    // tag: a header of that format was found at start and not kept
  int data;                 // always 1 for runs made by the carver
};

// The program-wide list: head (null when empty), sorted by start, runs disjoint. Only the deep-scan
// worker changes it; every change and the scan job's time estimate take search_space_lock.
struct list_search_space {
  alloc_data_t *head;
};
extern list_search_space search_space;
extern std::mutex search_space_lock;

// Takes [start, end] out of the list: runs wholly inside are deleted, a run overlapping one side is
// shortened, a run holding the range strictly inside is split. A run whose start moves loses its tag.
// start > end does nothing.
void search_space_remove(list_search_space *list, uint64_t start, uint64_t end);
