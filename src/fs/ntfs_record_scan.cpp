// The deleted-record scan: every MFT record that the MFT bitmap marks free is read, named and
// weighed; each one with data left to recover becomes one found file per data stream.
#include <algorithm>
#include <vector>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/ntfs_private.h"

namespace {

constexpr s64 BITMAP_CHUNK = 8192;
// Records 0 to 22 belong to the file system itself, even when the bitmap calls them free.
constexpr uint64_t FIRST_USER_RECORD = 23;

// Appends one entry per data stream of view; returns how many.
int add_entries(const ntfs_record_view *view, file_list *list, fs_stage_progress *progress) {
  int added = 0;
  for (const ntfs_stream_view &s : view->streams) {
    if ((uint32_t)view->inode < FIRST_USER_RECORD)
      continue;
    file_entry *e = new_file_entry();
    e->name = eng_strdup(record_entry_name(view, &s).c_str());
    e->inode = (uint32_t)view->inode;
    e->mode = view->is_dir ? (0x4000 | 0555) : (0x8000 | 0444);
    e->uid = 0;
    e->gid = 0;
    e->size = std::max(s.size_data, s.size_init);
    e->atime = e->mtime = e->ctime = view->date;
    // Every record of this scan is free in the MFT bitmap: the file is deleted.
    e->entry_status = FILE_STATUS_DELETED;
    log_msg(LOG_INFO, "scan: %7lu ", (unsigned long)view->inode);
    log_msg(LOG_INFO, "%9llu ", (unsigned long long)e->size);
    log_msg(LOG_INFO, "%s\n", e->name);
    file_list_append(list, e);
    if (progress != nullptr && e->size != 0)
      progress->files++;
    added++;
  }
  return added;
}

} // namespace

void scan(ntfs_private *priv, file_list *list, fs_stage_progress *progress) {
  ntfs_log_set_handler(ntfs_log_handler_stderr);
  ntfs_log_set_levels(NTFS_LOG_LEVEL_QUIET);
  ntfs_volume *vol = priv->vol;
  ntfs_attr *bitmap = ntfs_attr_open(vol->mft_ni, AT_BITMAP, AT_UNNAMED, 0);
  if (bitmap == nullptr) {
    log_msg(LOG_ERROR, "ERROR: Couldn't open $MFT/$BITMAP\n");
    return;
  }
  const uint64_t nr_records = (uint64_t)vol->mft_na->data_size >> vol->mft_record_size_bits;
  const ntfs_record_source src = ntfs_volume_source(priv);
  if (progress != nullptr) {
    progress->done = 0;
    progress->total = nr_records;
  }
  std::vector<uint8_t> chunk(BITMAP_CHUNK);
  int count = 0;
  uint64_t record = 0;
  bool done = false;
  for (s64 pos = 0; !done; pos += BITMAP_CHUNK) {
    const s64 got = ntfs_attr_pread(bitmap, pos, BITMAP_CHUNK, chunk.data());
    if (got < 0)
      log_msg(LOG_ERROR, "ERROR: Couldn't read $MFT/$BITMAP\n");
    if (got <= 0)
      break;
    for (s64 i = 0; i < got && !done; i++) {
      for (unsigned bit = 0; bit < 8; bit++, record++) {
        if (record >= nr_records) {
          done = true;
          break;
        }
        if ((chunk[(size_t)i] >> bit) & 1)
          continue;
        std::unique_ptr<ntfs_record_view> view = read_record(&src, record);
        if (view == nullptr) {
          log_msg(LOG_ERROR, "Couldn't read MFT Record %d.\n", (int)record);
          continue;
        }
        // An extension record holds attributes of its base record's file, which lists them itself.
        if (view->base_record != 0)
          continue;
        if (recoverable_percentage(view.get(), &src) > 0)
          count += add_entries(view.get(), list, progress);
      }
    }
    if (progress != nullptr)
      progress->done = std::min(record, nr_records);
    if (got < BITMAP_CHUNK)
      break;
  }
  log_msg(LOG_INFO, "\nFiles with potentially recoverable content: %d\n", count);
  ntfs_attr_close(bitmap);
  sort_entries(list);
}

int ntfs_record_scan(disk *d, const partition *p, dir_context *ctx) {
  const int result = ntfs_open(d, p, ctx);
  log_msg(LOG_INFO, "\n");
  if (result == 0)
    scan(ntfs_private_of(ctx), ctx->found_files, ctx->progress);
  return result;
}
