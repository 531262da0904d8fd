// Reading a found file for the preview.
#include "control/preview_read.h"

#include <algorithm>
#include <cstring>

#include "carve/carve_output.h"
#include "control/export_job.h"
#include "control/file_types.h"
#include "control/scan_job.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/dir.h"

namespace {

// Pauses the carving pass for the read when it runs; gives it back afterwards unless someone
// changed the flag meanwhile (a stop, or the user's pause).
class carving_pause {
public:
  // Only a flag of exactly 1 is swapped for 0, in one atomic step. A scan already paused (0) or
  // stopping (below 0) is left alone, and paused_ stays false so the destructor changes nothing.
  carving_pause() {
    int running = 1;
    paused_ = scan_params.run_flag.compare_exchange_strong(running, 0);
  }
  ~carving_pause() {
    int paused = 0;
    if (paused_)
      scan_params.run_flag.compare_exchange_strong(paused, 1);
  }
  carving_pause(const carving_pause &) = delete;
  carving_pause &operator=(const carving_pause &) = delete;

private:
  bool paused_ = false;
};

int read_fs_entry(const file_entry *e, std::vector<uint8_t> &out) {
  disk *d = scan_state.scan_disk;
  const partition *p = scan_state.scan_partition.load();
  // The export copies through the same directory context; the file-system stage lists with it.
  if (d == nullptr || p == nullptr || export_in_progress() || scan_state.scan_stage.load() < 1)
    return -1;
  dir_context &ctx = scan_dir_context;
  // The readers fill the buffer through a bare pointer, so it needs its full size beforehand.
  // read_preview has already kept e->size below PREVIEW_READ_LIMIT, which bounds this allocation.
  out.assign((size_t)e->size, 0);
  if (e->size == 0)
    return 0;
  // Placed after the early returns, so a refused or empty file does not interrupt carving.
  carving_pause pause;
  int rc;
  // NTFS-like partitions are read by record number, others through the directory context's own
  // copy function; a context without one counts as a failed read.
  if (is_ntfs_like(p)) {
    rc = undelete_record_to_memory(out.data(), out.size(), &ctx, e->inode);
  } else if (ctx.copy_to_memory != nullptr) {
    ctx.local_dir = nullptr;
    rc = ctx.copy_to_memory(d, p, &ctx, e, out.data());
  } else {
    rc = -1;
  }
  if (rc < 0) {
    log_msg(LOG_ERROR, "Cannot read %s for the preview\n", e->name != nullptr ? e->name : "");
    out.clear();
  }
  return rc < 0 ? -1 : 0;
}

int read_candidate_bytes(const carve_result_t *r, std::vector<uint8_t> &out) {
  if (scan_state.scan_disk == nullptr || export_in_progress())
    return -1;
  carve_params_t params;
  params.disk = scan_state.scan_disk;
  params.partition = scan_state.scan_partition.load();
  params.blocksize = 0;
  uint64_t length = 0;
  uint8_t *data;
  {
    // The inner scope ends the pause as soon as the device read is over, before the bytes are
    // copied.
    carving_pause pause;
    data = read_candidate(&params, r, &length);
  }
  if (data == nullptr)
    return -1;
  out.assign(data, data + length);
  eng_free(data);
  return 0;
}

} // namespace

// Takes one of three ways: a file-system entry, a carved candidate, or neither, which leaves the
// default PREVIEW_NO_FILE. Name and size are set before any read, so a refused or failed one still
// has them.
preview_data read_preview(scan_page &page, file_ref f) {
  preview_data out;
  const catalogue::file_record rec = page.cat.record_of(f);
  if (rec.entry != nullptr) {
    const file_entry *e = rec.entry;
    out.name = entry_base_name(e->name);
    out.size = e->size;
    if (entry_is_dir(e)) {
      out.status = PREVIEW_FOLDER;
      return out;
    }
    out.category = file_category_by_name(out.name);
    if (!category_previewable(out.category) || e->size >= PREVIEW_READ_LIMIT) {
      out.status = PREVIEW_NOT_READ;
      return out;
    }
    out.status = read_fs_entry(e, out.bytes) == 0 ? PREVIEW_READ : PREVIEW_READ_FAILED;
    return out;
  }
  if (rec.candidate != nullptr) {
    const carve_result_t *r = rec.candidate;
    out.name = r->name;
    out.size = r->size;
    out.category = r->extension != nullptr ? file_category(r->extension) : 0;
    if (!category_previewable(out.category) || candidate_length(r) >= PREVIEW_READ_LIMIT) {
      out.status = PREVIEW_NOT_READ;
      return out;
    }
    if (read_candidate_bytes(r, out.bytes) != 0) {
      out.status = PREVIEW_READ_FAILED;
      return out;
    }
    // The size becomes the number of bytes really read, which may differ from the candidate's
    // recorded one.
    out.size = out.bytes.size();
    out.status = PREVIEW_READ;
    return out;
  }
  return out;
}

std::vector<uint8_t> preview_text_bytes(const std::vector<uint8_t> &bytes) {
  // Of 600 bytes with the first zero at index 100, 100 are returned; without a zero, the first
  // 512. Empty input gives an empty result.
  const size_t n = std::min(bytes.size(), PREVIEW_TEXT_BYTES);
  const auto end = std::find(bytes.begin(), bytes.begin() + (std::ptrdiff_t)n, (uint8_t)0);
  return std::vector<uint8_t>(bytes.begin(), end);
}
