// The carving pass: pass driver, block-size detection pass and carving loop.
#include "carve/carve_pass.h"

#include <chrono>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>

#include "carve/carve_output.h"
#include "carve/carve_session.h"
#include "carve/formats/format_list.h"
#include "carve/result_list.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

namespace {

constexpr unsigned READ_SIZE = 524288;
constexpr uint64_t FAT_FILE_LIMIT = 2147483647;

// The scan buffer: old data (at least the previous block and 512 bytes), then the read data. A
// header check at the current block sees `window` bytes without another read.
struct scan_buffer {
  disk *d = nullptr;
  uint8_t *data = nullptr;
  unsigned old = 0;
  unsigned read_size = 0;
  unsigned window = 0;
  unsigned cur = 0; // position of the current block

  // The block step sets all sizes: 4096 gives a 65536-byte window, 4096 old bytes and 524288 read
  // bytes; 1048576 gives a window of 1048576 and reads of 2097152. Reading at least two windows
  // leaves room to advance after a reload.
  void init(disk *dk, unsigned step) {
    d = dk;
    window = step > 65536 ? step : 65536;
    old = step > 512 ? step : 512;
    read_size = READ_SIZE > 2 * window ? READ_SIZE : 2 * window;
    data = static_cast<uint8_t *>(eng_alloc((size_t)old + read_size));
    cur = old;
  }
  ~scan_buffer() { eng_free(data); }

  // Keeps the bytes before the current position as old data (or zeroes them), then reads at offset.
  // Bytes a short read did not fill are zero, so no stale data from an earlier read is looked at.
  void reload(uint64_t offset, bool zero_old) {
    if (zero_old)
      std::memset(data, 0, old);
    else
      std::memmove(data, data + cur - old, old);
    // Nothing is asked beyond the end of the disk.
    unsigned want = read_size;
    // Comparing the remainder, not offset + read_size, avoids an overflow. At 10000 bytes before
    // the end, want is 10000 and the rest of the buffer is zeroed below.
    if (d->disk_size != 0)
      want = offset >= d->disk_size ? 0 : (d->disk_size - offset < read_size ? (unsigned)(d->disk_size - offset) : read_size);
    const int got = want != 0 ? d->pread(d, data + old, want, offset) : 0;
    const unsigned filled = got < 0 ? 0 : ((unsigned)got > want ? want : (unsigned)got);
    if (filled < read_size)
      std::memset(data + old + filled, 0, read_size - filled);
    cur = old;
  }
  // With 512-byte blocks the buffer is 524800 bytes, so cur may reach 459264 before less than
  // 65536 bytes are left: 897 blocks from one read.
  bool window_left() const { return old + read_size - cur >= window; }
  const uint8_t *block() const { return data + cur; }
};

// Waits while paused; true when a stop was requested.
bool wait_run_flag(carve_params_t *params) {
  int flag;
  while ((flag = params->run_flag.load()) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  return flag < 0;
}

// State of the carving loop. cursor is the search-space range being walked and offset the disk
// position of the current block; current is the file being followed (stats is null when there is
// none) and candidate is scratch for header checks.
struct carving {
  carve_session *session;
  carve_params_t *params;
  unsigned bs;
  bool fat;
  carve_record_t current;
  carve_record_t candidate;
  alloc_data_t *cursor = nullptr;
  uint64_t offset = 0;

  // Finishing a file: 0 bad (or nothing), 1 kept, 2 kept and cut.
  int finish(carve_record_t *r) {
    if (r->stats == nullptr)
      return 0;
    // A zero size marks the file as bad: its blocks are given back and it is not counted as
    // recovered.
    if (r->size == 0) {
      {
        std::lock_guard<std::mutex> guard(session->search_space.lock);
        file_block_free(&session->search_space, &r->blocks, r->stats);
      }
      reset_carve_record(r);
      return 0;
    }
    int cut;
    {
      std::lock_guard<std::mutex> guard(session->search_space.lock);
      // Blocks past the file's size return to the search space. A nonzero result says that some
      // did, and the loop must then reload.
      cut = file_block_truncate(&session->search_space, &r->blocks, r->size, bs);
    }
    free_file_runs(&r->blocks);
    r->stats->recovered++;
    reset_carve_record(r);
    return cut ? 2 : 1;
  }

  int list_and_finish(carve_record_t *r) {
    // The record is appended before finish, which resets it.
    result_list_append(&session->result_list, r);
    return finish(r);
  }

  // Header search at the current block. Returns the finishing result of the previous file (1 or 2),
  // -1 when no file was finished, or 3 when the block must be searched again after a reload.
  int check_header(const uint8_t *block, unsigned window) {
    if (!header_search_allowed(&current, block))
      return -1;
    reset_carve_record(&candidate);
    candidate.blocks.start = offset;
    candidate.blocksize = bs;
    if (search_header_index(session, block, window, 0, &current, &candidate) == nullptr)
      return -1;
    candidate.blocks.start = offset;
    int res = -1;
    if (current.stats != nullptr) {
      res = list_and_finish(&current);
      // The new header is not taken yet. current is empty now, so the repeated search at this
      // block can find it again and start the file then.
      if (res == 2)
        return 3;
    }
    // A plain byte copy, so the run list is emptied next: the new file gets its blocks from the
    // loop, the header block first.
    std::memcpy(static_cast<void *>(&current), &candidate, sizeof(carve_record_t));
    current.blocks.head = current.blocks.tail = nullptr;
    params->file_nbr++;
    name_candidate(params, &current);
    return res;
  }

  void next_block() {
    if (cursor == nullptr)
      return;
    // The first test catches wrap-around at the top of the 64-bit range. With bs 512 and a range
    // from 0 to 1023, offset goes from 0 to 512, then to the next range's start.
    if (offset + bs > offset && offset + bs <= cursor->end) {
      offset += bs;
    } else {
      cursor = cursor->next;
      if (cursor != nullptr)
        offset = cursor->start;
    }
  }

  void run();
};

void carving::run() {
  disk *d = params->disk;
  scan_buffer sb;
  sb.init(d, bs);
  reset_carve_record(&current);
  current.blocksize = bs;
  reset_carve_record(&candidate);

  // progress_offset is also an input: carve_pass stores the resume offset there, and
  // PROGRESS_UNSET means start at the head. A new pass does not reset it, so it must hold
  // PROGRESS_UNSET at the call.
  const uint64_t resume = params->progress_offset.load();
  cursor = session->search_space.head;
  offset = cursor != nullptr ? cursor->start : 0;
  if (resume != PROGRESS_UNSET) {
    // The first block at or after resume: what lies before it has been carved already.
    cursor = session->search_space.head;
    while (cursor != nullptr && cursor->end < resume)
      cursor = cursor->next;
    // With ranges 0 to 4095 and 8192 to 16383, a resume of 6144 starts at 8192 and one of 12288
    // starts at 12288.
    if (cursor != nullptr)
      offset = cursor->start > resume ? cursor->start : resume;
  }
  if (cursor == nullptr) {
    session->pass_state = PASS_DONE;
    return;
  }
  sb.reload(offset, true);
  int64_t last_progress = 0;
  bool stopped = false;

  while (cursor != nullptr) {
    // The limit is turned into an ordinary stop request, which also ends a pause; a stop already
    // requested keeps its value.
    if (offset >= params->stop_offset && params->run_flag.load() >= 0)
      params->run_flag = -1;
    const bool stop = wait_run_flag(params);
    if (stop)
      log_msg(LOG_INFO, "Quarrion has been stopped\n");
    // A stop lets the work on the current block finish first, so offset names the next block to
    // search and agrees with the blocks the file has taken.
    stopped = stop;
    const uint64_t prev_offset = offset;
    bool reload_clean = false;

    const int h = check_header(sb.block(), sb.window);
    if (h == 3) {
      // The previous file gave blocks back: search this block again with fresh data.
      sb.reload(offset, true);
      if (stop)
        break;
      continue;
    }
    if (h == 1 || h == 2)
      reload_clean = true;

    if (current.stats != nullptr) {
      // Appended first, because the removal below may move offset to the next block.
      file_block_append(&current.blocks, offset, bs);
      int removed;
      {
        std::lock_guard<std::mutex> guard(session->search_space.lock);
        removed = file_block_remove_from_sp(&session->search_space, &cursor, &offset, bs);
      }
      if (removed < 0)
        next_block();
      int res = DATA_CONTINUE;
      // The check sees the previous block and this one; scan_buffer holds at least one block of
      // old bytes for this. It runs before size grows, so size does not yet count this block.
      if (current.data_check != nullptr)
        res = current.data_check(sb.block() - bs, 2 * bs, &current);
      current.size += bs;
      int fin = -1;
      if (res == DATA_STOP) {
        fin = list_and_finish(&current);
      } else if (res == DATA_ERROR) {
        current.size = 0;
        fin = list_and_finish(&current);
      } else {
        const uint64_t max_size = current.stats->format->max_size;
        if (max_size != 0 && current.size >= max_size) {
          log_msg(LOG_VERBOSE, "File should not be bigger than %llu, stop adding data\n",
                  (unsigned long long)max_size);
          fin = list_and_finish(&current);
        } else if (fat && current.size + bs >= FAT_FILE_LIMIT) {
          // Tested with one more block, so the file stops below the limit: with 4096-byte blocks
          // at 2147479552 bytes, since the next would make 2147483648.
          log_msg(LOG_VERBOSE, "File should not be bigger than %llu, stop adding data\n",
                  (unsigned long long)FAT_FILE_LIMIT);
          fin = list_and_finish(&current);
        }
      }
      if (fin == 1 || fin == 2)
        reload_clean = true;
    } else {
      next_block();
    }
    if (stop)
      break;

    // The buffer position moves in step with offset. Where offset jumped to another range the two
    // no longer match, and a reload is needed.
    sb.cur += bs;
    bool reloaded = false;
    if (reload_clean) {
      sb.reload(offset, true);
      reloaded = true;
    } else if (offset != prev_offset + bs || !sb.window_left()) {
      // The old bytes kept here end with the block just handled, even after a jump, so the next
      // data check sees the file's own previous block and not what lies before offset on the disk.
      sb.reload(offset, false);
      reloaded = true;
    }
    if (reloaded) {
      const int64_t now = (int64_t)std::time(nullptr);
      if (now != last_progress) {
        last_progress = now;
        params->progress_offset.store(offset);
      }
    }
  }

  if (!stopped) {
    // The search space ended (inside this file, if one was being carved: keep what was collected).
    if (current.stats != nullptr)
      list_and_finish(&current);
    session->pass_state = PASS_DONE;
    return;
  }
  session->pass_state = PASS_STOPPED;
  session->resume_offset = cursor != nullptr ? offset : params->disk->disk_size;
  if (current.stats != nullptr) {
    // The unfinished file's blocks go back: a later pass carves it again from its header.
    {
      std::lock_guard<std::mutex> guard(session->search_space.lock);
      for (const file_run_t *r = current.blocks.head; r != nullptr; r = r->next) {
        // Removing first keeps a part still in the list from being added twice. The run goes back
        // untagged, since the header is to be found again.
        search_space_remove(&session->search_space, r->start, r->end);
        search_space_add_untagged(&session->search_space, r->start, r->end);
      }
    }
    // The record is reset below and nothing of it is saved, so the continued pass must start at
    // the file's header, before blocks already read.
    session->resume_offset = current.blocks.start;
    free_file_runs(&current.blocks);
    reset_carve_record(&current);
  }
}

used_space_remover remover_for(const carve_fs_hooks &hooks, const partition *p) {
  switch (p->upart_type) {
  case UP_FAT12:
  case UP_FAT16:
  case UP_FAT32:
    return hooks.fat;
  case UP_EXFAT:
    return hooks.exfat;
  case UP_NTFS:
    return hooks.ntfs;
  default:
    return nullptr;
  }
}

} // namespace

// A tar member header in the 512 bytes at p.
static bool is_tar_header(const uint8_t *p) {
  // Offset 257 is the magic field: the first form is POSIX, the second GNU. memcmp is needed
  // because both contain a zero byte.
  return std::memcmp(p + 257, "ustar\0", 6) == 0 || std::memcmp(p + 257, "ustar  \0", 8) == 0;
}

bool header_search_allowed(const carve_record_t *current, const uint8_t *block) {
  if (current->stats == nullptr)
    return true;
  const format_descriptor_t *f = current->stats->format;
  // With a gap of 4096 and 512-byte blocks, headers are ignored up to size 4096 and searched again
  // from 4608.
  if (f->header_gap != 0 && current->size <= f->header_gap)
    return false;
  // The tar header is looked for in the 512 bytes before the block, so the block skipped is the
  // first data of a member, whose own header must not end the archive.
  if (f == &format_tar && is_tar_header(block - 512))
    return false;
  return true;
}

bool partition_is_fat(const partition *p) {
  if (p->upart_type == UP_FAT12 || p->upart_type == UP_FAT16 || p->upart_type == UP_FAT32)
    return true;
  switch (p->part_type_i386) {
  // The last six values are the first six plus 0x10, the hidden forms of the same types.
  case 0x01:
  case 0x04:
  case 0x06:
  case 0x0B:
  case 0x0C:
  case 0x0E:
  case 0x11:
  case 0x14:
  case 0x16:
  case 0x1B:
  case 0x1C:
  case 0x1E:
    return true;
  default:
    return false;
  }
}

unsigned carve_detect_headers(carve_session *session, carve_params_t *params) {
  disk *d = params->disk;
  const unsigned step = d->sector_size != 0 ? d->sector_size : 512;
  alloc_data_t *cursor = session->search_space.head;
  if (cursor == nullptr)
    return 0;
  uint64_t offset = cursor->start;
  scan_buffer sb;
  sb.init(d, step);
  auto *current = static_cast<carve_record_t *>(eng_alloc(sizeof(carve_record_t)));
  auto *candidate = static_cast<carve_record_t *>(eng_alloc(sizeof(carve_record_t)));
  current->blocksize = step;
  sb.reload(offset, true);
  params->detect_offset.store(offset);
  unsigned found = 0;
  while (cursor != nullptr && found < 10) {
    if (wait_run_flag(params))
      break;
    const uint64_t prev_offset = offset;
    if (header_search_allowed(current, sb.block())) {
      reset_carve_record(candidate);
      candidate->blocks.start = offset;
      candidate->blocksize = step;
      format_stats_t *st = search_header_index(session, sb.block(), sb.window, 1, current, candidate);
      if (st != nullptr && st->format != nullptr) {
        {
          std::lock_guard<std::mutex> guard(session->search_space.lock);
          // Tagging can change the list at this place, so the walk goes on from the range it
          // returns.
          cursor = search_space_tag_header(&session->search_space, cursor, offset, st);
        }
        params->file_nbr++;
        found++;
        std::memcpy(static_cast<void *>(current), candidate, sizeof(carve_record_t));
        current->blocks.start = offset;
      }
    }
    if (current->stats != nullptr) {
      int res = DATA_CONTINUE;
      if (current->data_check != nullptr)
        res = current->data_check(sb.block() - step, 2 * step, current);
      current->size += step;
      const uint64_t max_size = current->stats->format->max_size;
      // The file is followed so that headers inside its gap or its tar members are not counted.
      // Once it ends, for whatever reason, it is just forgotten: this pass lists no results.
      if (res == DATA_STOP || res == DATA_ERROR || (max_size != 0 && current->size >= max_size)) {
        reset_carve_record(current);
        current->blocksize = step;
      }
    }
    if (offset + step > offset && offset + step <= cursor->end) {
      offset += step;
    } else {
      cursor = cursor->next;
      if (cursor != nullptr)
        offset = cursor->start;
    }
    sb.cur += step;
    if (offset != prev_offset + step || !sb.window_left()) {
      sb.reload(offset, false);
      params->detect_offset.store(offset);
    }
  }
  eng_free(current);
  eng_free(candidate);
  return found;
}

int carve_pass(carve_session *session, carve_params_t *params, carve_options_t *options) {
  disk *d = params->disk;
  const partition *p = params->partition;
  list_search_space *space = &session->search_space;
  const unsigned sector_size = d->sector_size != 0 ? d->sector_size : 512;
  const bool resuming = session->resuming;
  session->resuming = false;
  session->pass_state = PASS_NOT_RUN;
  if (!resuming)
    params->file_nbr = 0;
  params->status = STATUS_FIND_OFFSET;
  params->real_start_time = (int64_t)std::time(nullptr);
  params->stats = build_format_stats(session, options->list != nullptr ? options->list : session->format_enable_list);
  if (params->blocksize == 0)
    params->blocksize = sector_size;
  uint64_t offset = 0;
  if (resuming) {
    // The stopped pass's ranges and grid; the loop starts where it stopped.
    {
      std::lock_guard<std::mutex> guard(space->lock);
      for (const auto &[start, end] : session->stopped_space)
        search_space_add_untagged(space, start, end);
    }
    session->stopped_space.clear();
    offset = params->offset;
    params->progress_offset.store(session->resume_offset);
    log_msg(LOG_INFO, "Pass %u (blocksize=%u) continued at %llu\n", params->pass, params->blocksize,
            (unsigned long long)session->resume_offset);
  } else {
    {
      std::lock_guard<std::mutex> guard(space->lock);
      search_space_init(space, d, p);
    }
    // The used-space removal takes the lock around each range it takes out.
    const used_space_remover remover = remover_for(session->fs_hooks, p);
    // This replaces the caller's block size. A missing hook and a hook that returns 0 both lead to
    // detection below.
    params->blocksize = remover != nullptr ? remover(space, d, p) : 0;
    log_msg(LOG_INFO, "Pass %u (blocksize=%u) ", params->pass, params->blocksize);
    log_msg(LOG_INFO, "%s\n", carve_status_name(params->status));
    if (params->blocksize != 0) {
      // With 4096-byte clusters and the first range at 1050624, offset is 2048, so blocks start at
      // 2048, 6144 and so on.
      offset = space->head != nullptr ? space->head->start % params->blocksize : 0;
    } else {
      carve_detect_headers(session, params);
      params->blocksize = find_blocksize(space, sector_size, &offset);
    }
  }
  {
    std::lock_guard<std::mutex> guard(space->lock);
    update_blocksize(space, params->blocksize, offset);
  }
  params->offset = offset % params->blocksize;

  // A stop that came before the loop (in the block-size detection) leaves nothing to continue; a
  // continued pass stopped that early is still where it was.
  if (params->run_flag.load() >= 0) {
    auto *c = new carving{session, params, params->blocksize, partition_is_fat(p), {}, {}};
    c->run();
    delete c;
  } else if (resuming) {
    session->pass_state = PASS_STOPPED;
  }

  log_elapsed_time(params->real_start_time);
  // Zeroed before the summary, which adds one per tagged range. The array ends at the entry with a
  // null format.
  for (format_stats_t *s = params->stats; s->format != nullptr; s++)
    s->unrecovered = 0;
  write_search_space_summary(space, sector_size);
  {
    std::lock_guard<std::mutex> guard(space->lock);
    // Saved before the list is freed, without the tags.
    if (session->pass_state == PASS_STOPPED)
      for (const alloc_data_t *r = space->head; r != nullptr; r = r->next)
        session->stopped_space.emplace_back(r->start, r->end);
    // Freed before the stats, which tagged ranges point to.
    search_space_free(space);
  }
  eng_free(params->stats);
  params->stats = nullptr;
  free_format_index(session);
  return 0;
}

int carve_partition(carve_session *session, disk *d, const partition *p, carve_params_t *params,
                    carve_options_t *options) {
  params->disk = d;
  params->partition = p;
  return carve_pass(session, params, options);
}
