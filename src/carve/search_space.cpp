// The search space: ordered disjoint runs of disk bytes that may still hold lost files.
#include "carve/search_space.h"

#include "carve/format_registry.h"
#include "disk/disk.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "partition/partition.h"

namespace {

// Both bounds are inclusive, so a single 512-byte block at 0 is the run 0..511. stats belongs to
// the block at start: code that moves start off that block clears or replaces it.
alloc_data_t *new_run(uint64_t start, uint64_t end, format_stats_t *stats) {
  auto *run = static_cast<alloc_data_t *>(eng_alloc(sizeof(alloc_data_t)));
  run->start = start;
  run->end = end;
  run->stats = stats;
  run->data = 1;
  return run;
}

// Frees the run, so a caller that walks on must have read its next or prev first. The remove hint
// is dropped because it may point at this very run.
void unlink_run(list_search_space *list, alloc_data_t *run) {
  list->remove_hint = nullptr;
  if (run->prev != nullptr)
    run->prev->next = run->next;
  else
    list->head = run->next;
  if (run->next != nullptr)
    run->next->prev = run->prev;
  eng_free(run);
}

alloc_data_t *last_run_of(list_search_space *list) {
  alloc_data_t *r = list->head;
  while (r != nullptr && r->next != nullptr)
    r = r->next;
  return r;
}

void insert_after(alloc_data_t *pos, alloc_data_t *run) {
  run->prev = pos;
  run->next = pos->next;
  if (pos->next != nullptr)
    pos->next->prev = run;
  pos->next = run;
}

} // namespace

// Takes the bytes start..end out of every run they touch: covered runs go, partly covered ones are
// trimmed, and one that reaches past both sides is split. Removing 1024..2047 from 0..4095 leaves
// 0..1023 and 2048..4095.
void search_space_remove(list_search_space *list, uint64_t start, uint64_t end) {
  if (start > end)
    return;
  alloc_data_t *run = list->head;
  // Runs are ordered and disjoint, so nothing before a hint that begins at or below start can
  // reach start. Removals in ascending order thus resume near the last one instead of at the head.
  if (list->remove_hint != nullptr && list->remove_hint->start <= start)
    run = list->remove_hint;
  alloc_data_t *last_kept = run != nullptr ? run->prev : nullptr; // last run left in the list so far
  while (run != nullptr) {
    alloc_data_t *next = run->next;
    if (run->start > end)
      break;
    if (run->end >= start) {
      if (run->start >= start && run->end <= end) {
        unlink_run(list, run);
        run = next;
        continue;
      }
      if (run->start < start && run->end > end) {
        alloc_data_t *upper = new_run(end + 1, run->end, nullptr);
        upper->data = run->data;
        run->end = start - 1;
        insert_after(run, upper);
        list->remove_hint = run;
        return;
      }
      if (run->start < start) {
        run->end = start - 1;
      } else {
        // The tagged first block is among the removed bytes, so the tag goes with it. end + 1
        // cannot wrap, as run->end is greater than end here.
        run->start = end + 1;
        run->stats = nullptr;
      }
    }
    last_kept = run;
    run = next;
  }
  list->remove_hint = last_kept;
}

namespace {

// Links run into the list before the first run that starts after end, or at the tail.
void insert_ordered(list_search_space *list, alloc_data_t *run, uint64_t end) {
  alloc_data_t *prev = nullptr;
  for (alloc_data_t *cur = list->head; cur != nullptr; cur = cur->next) {
    if (cur->start > end) {
      run->next = cur;
      run->prev = cur->prev;
      if (cur->prev != nullptr)
        cur->prev->next = run;
      else
        list->head = run;
      cur->prev = run;
      return;
    }
    prev = cur;
  }
  run->prev = prev;
  run->next = nullptr;
  if (prev != nullptr)
    prev->next = run;
  else
    list->head = run;
}

} // namespace

void search_space_add_untagged(list_search_space *list, uint64_t start, uint64_t end) {
  if (start > end)
    return;
  for (alloc_data_t *cur = list->head; cur != nullptr; cur = cur->next) {
    // A tagged run is not extended downwards, since its tag would then name the wrong block. The
    // UINT64_MAX test keeps end + 1 from wrapping to 0 and matching a run that starts there.
    if (end != UINT64_MAX && cur->start == end + 1 && cur->stats == nullptr) {
      cur->start = start;
      return;
    }
    if (start != 0 && cur->end == start - 1) {
      cur->end = end;
      return;
    }
  }
  insert_ordered(list, new_run(start, end, nullptr), end);
}

// Merges only with an untagged run right after the range. A run that ends just before it is left
// alone, because the tag must stay at the start of a run.
void search_space_add_tagged(list_search_space *list, uint64_t start, uint64_t end, format_stats_t *stats) {
  if (start > end)
    return;
  for (alloc_data_t *cur = list->head; cur != nullptr; cur = cur->next) {
    if (end != UINT64_MAX && cur->start == end + 1 && cur->stats == nullptr) {
      cur->start = start;
      cur->stats = stats;
      return;
    }
  }
  insert_ordered(list, new_run(start, end, stats), end);
}

void search_space_free(list_search_space *list) {
  alloc_data_t *run = list->head;
  while (run != nullptr) {
    alloc_data_t *next = run->next;
    eng_free(run);
    run = next;
  }
  list->head = nullptr;
  list->remove_hint = nullptr;
}


const char *carve_status_name(int status) {
  switch (status) {
  case STATUS_FIND_OFFSET:
    return "STATUS_FIND_OFFSET";
  case STATUS_UNFORMAT:
    return "STATUS_UNFORMAT";
  case STATUS_EXT2_ON:
    return "STATUS_EXT2_ON";
  case STATUS_EXT2_ON_BF:
    return "STATUS_EXT2_ON_BF";
  case STATUS_EXT2_OFF:
    return "STATUS_EXT2_OFF";
  case STATUS_EXT2_OFF_BF:
    return "STATUS_EXT2_OFF_BF";
  case STATUS_EXT2_ON_SAVE_EVERYTHING:
    return "STATUS_EXT2_ON_SAVE_EVERYTHING";
  case STATUS_EXT2_OFF_SAVE_EVERYTHING:
    return "STATUS_EXT2_OFF_SAVE_EVERYTHING";
  default:
    return "STATUS_QUIT";
  }
}

// Fills an empty list with one run over the partition, clipped to both disk sizes. A list that
// already holds runs is kept as it is.
void search_space_init(list_search_space *list, const disk *d, const partition *p) {
  if (list->head != nullptr || p->part_size == 0)
    return;
  uint64_t end = p->part_offset + p->part_size - 1;
  if (d->disk_size - 1 < end)
    end = d->disk_size - 1;
  // A real_size of 0 wraps to the largest value here and so sets no limit.
  if (d->real_size - 1 < end)
    end = d->real_size - 1;
  if (end < p->part_offset)
    return;
  list->head = new_run(p->part_offset, end, nullptr);
}

// Makes offset the start of a tagged run and returns that run as the new cursor. Inside a run this
// splits it, the lower part keeping its own tag; an offset outside the cursor's run changes
// nothing.
alloc_data_t *search_space_tag_header(list_search_space *list, alloc_data_t *cursor, uint64_t offset,
                                      format_stats_t *stats) {
  (void)list;
  if (cursor == nullptr || offset < cursor->start || offset > cursor->end)
    return cursor;
  if (offset == cursor->start) {
    cursor->stats = stats;
    return cursor;
  }
  alloc_data_t *upper = new_run(offset, cursor->end, stats);
  upper->data = cursor->data;
  cursor->end = offset - 1;
  insert_after(cursor, upper);
  return upper;
}

// Takes one block out of the space and moves cursor and offset to where the search goes on. The
// block must lie inside a single run; otherwise the result is -1 and both stay unchanged.
int file_block_remove_from_sp(list_search_space *list, alloc_data_t **cursor, uint64_t *offset,
                              unsigned blocksize) {
  const uint64_t start = *offset;
  const uint64_t end = start + blocksize - 1;
  alloc_data_t *run = *cursor;
  // The cursor's run is tried first; the walk from the head is needed only when it does not hold
  // the whole block.
  if (run == nullptr || run->start > start || run->end < end) {
    for (run = list->head; run != nullptr; run = run->next)
      if (run->start <= start && run->end >= end)
        break;
  }
  if (run == nullptr) {
    log_msg(LOG_CRITICAL, "file_block_remove_from_sp(list_search_space, alloc_data_t **new_current_search_space, "
                          "uint64_t *offset, const unsigned int blocksize) failed\n");
    return -1;
  }
  if (run->start == start) {
    run->start += blocksize;
    run->stats = nullptr;
    *offset += blocksize;
    // The second test catches a start that wrapped past the top of the range. After the last run
    // is used up, the cursor is null and the offset stays just after the block.
    if (run->start > run->end || run->start < start) {
      alloc_data_t *next = run->next;
      unlink_run(list, run);
      *cursor = next;
      if (next != nullptr)
        *offset = next->start;
    } else {
      *cursor = run;
    }
    return 0;
  }
  if (run->end == end) {
    // The run cannot become empty here, since its start lies below the block.
    run->end -= blocksize;
    *cursor = run->next;
    if (run->next != nullptr)
      *offset = run->next->start;
    else
      *offset = end + 1;
    return 0;
  }
  alloc_data_t *upper = new_run(end + 1, run->end, nullptr);
  upper->data = run->data;
  run->end = start - 1;
  insert_after(run, upper);
  *cursor = upper;
  *offset = upper->start;
  return 0;
}

// Blocks added in disk order share a run: 512-byte blocks at 0 and 512 become 0..1023. A gap or a
// step backwards begins a new run, so list order is file order, not disk order.
void file_block_append(file_run_list *blocks, uint64_t offset, unsigned blocksize) {
  file_run_t *last = blocks->tail;
  if (last != nullptr && last->data == 1 && last->end + 1 == offset) {
    last->end = offset + blocksize - 1;
    return;
  }
  auto *r = static_cast<file_run_t *>(eng_alloc(sizeof(file_run_t)));
  r->start = offset;
  r->end = offset + blocksize - 1;
  r->data = 1;
  r->prev = last;
  if (last != nullptr)
    last->next = r;
  else
    blocks->head = r;
  blocks->tail = r;
}

// Gives a candidate's blocks back to the search space. Only the first run gets the tag, as it
// begins with the file's first block.
void file_block_free(list_search_space *list, file_run_list *blocks, format_stats_t *stats) {
  bool first = true;
  for (file_run_t *r = blocks->head; r != nullptr; r = r->next) {
    if (first)
      search_space_add_tagged(list, r->start, r->end, stats);
    else
      search_space_add_untagged(list, r->start, r->end);
    first = false;
  }
  free_file_runs(blocks);
}

// Keeps the first size bytes, rounded up to whole blocks, and returns the rest untagged. The
// result is 1 when a whole run was given back, and stays 0 when one was only shortened.
int file_block_truncate(list_search_space *list, file_run_list *blocks, uint64_t size, unsigned blocksize) {
  int cut = 0;
  uint64_t before = 0; // bytes of the runs before r
  file_run_t *r = blocks->head;
  while (r != nullptr) {
    file_run_t *next = r->next;
    const uint64_t len = r->end - r->start + 1;
    if (before >= size) {
      search_space_add_untagged(list, r->start, r->end);
      if (r->prev != nullptr)
        r->prev->next = r->next;
      else
        blocks->head = r->next;
      if (r->next != nullptr)
        r->next->prev = r->prev;
      else
        blocks->tail = r->prev;
      eng_free(r);
      cut = 1;
    } else if (before + len > size) {
      // With size 1000, blocksize 512 and one run 0..2047, keep is 1024 and 1024..2047 goes back.
      const uint64_t keep = (size - before + blocksize - 1) / blocksize * blocksize;
      if (keep < len) {
        search_space_add_untagged(list, r->start + keep, r->end);
        r->end = r->start + keep - 1;
      }
    }
    before += len;
    r = next;
  }
  return cut;
}

// Finds the largest block size, from 65536 down to sector_size, at which all tagged starts have
// the same remainder. With the head at 0 and tags at 4096 and 12288 it halves to 8192, with offset
// 4096.
unsigned find_blocksize(const list_search_space *list, unsigned sector_size, uint64_t *offset) {
  if (list->head == nullptr) {
    *offset = 0;
    return sector_size;
  }
  unsigned bs = 65536;
  *offset = list->head->start % bs;
  bool changed = true;
  // Each halving also changes the offset, so runs already passed must be compared again until a
  // full pass changes nothing.
  while (changed) {
    changed = false;
    for (const alloc_data_t *r = list->head; r != nullptr; r = r->next) {
      if (r->stats != nullptr && r->start % bs != *offset && bs > sector_size) {
        bs /= 2;
        *offset = r->start % bs;
        changed = true;
      }
    }
  }
  return bs;
}

namespace {

// Distance from x back to the previous block start (0 when x is one).
uint64_t past_block_start(uint64_t x, uint64_t bs, uint64_t offset) { return (x % bs + bs - offset) % bs; }

} // namespace

void update_blocksize(list_search_space *list, unsigned blocksize, uint64_t offset) {
  const uint64_t bs = blocksize;
  offset %= bs;
  log_msg(LOG_INFO, "blocksize=%u, offset=%u\n", blocksize, (unsigned)offset);
  alloc_data_t *last = list->head;
  if (last == nullptr)
    return;
  while (last->next != nullptr)
    last = last->next;
  // The last run ends at a block end.
  const uint64_t over = past_block_start(last->end + 1, bs, offset);
  // Rounds the end up so that the last partial block is not cut off below: with 4096-byte blocks
  // and offset 0, 9999 becomes 12287. The comparison skips this when the sum would wrap.
  if (over != 0 && last->end + 1 + (bs - over) > last->end)
    last->end += bs - over;
  // Starts onto the grid, merging with a run that ends right before.
  for (alloc_data_t *r = last; r != nullptr;) {
    alloc_data_t *prev = r->prev;
    const uint64_t lead = past_block_start(r->start, bs, offset);
    if (lead != 0) {
      // An off-grid start with no gap before it joins the previous run, so no bytes are lost, but
      // its tag is.
      if (prev != nullptr && prev->end + 1 == r->start) {
        prev->end = r->end;
        unlink_run(list, r);
      } else {
        const uint64_t up = bs - lead;
        // The start moves up to the next block start, away from the tagged position.
        r->stats = nullptr;
        if (r->start + up < r->start || r->start + up >= r->end)
          unlink_run(list, r);
        else
          r->start += up;
      }
    }
    r = prev;
  }
  // Ends onto the grid.
  for (alloc_data_t *r = last_run_of(list); r != nullptr;) {
    alloc_data_t *prev = r->prev;
    const uint64_t tail = past_block_start(r->end + 1, bs, offset);
    // Drops a run that would have no whole block left, testing first that the subtraction cannot
    // go below zero. Otherwise the partial block is cut: an end of 9999 becomes 8191.
    if (r->end + 1 < tail || r->end + 1 - tail == 0 || r->start >= r->end + 1 - tail - 1)
      unlink_run(list, r);
    else
      r->end -= tail;
    r = prev;
  }
}
