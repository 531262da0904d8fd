// Opening an NTFS volume through the library and listing its directories.
#include <cstring>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/ntfs_private.h"

namespace {

constexpr unsigned NAME_BUFFER = 1024;

// Times of the standard information, as the library loaded them with the inode.
void set_times(file_entry *e, const ntfs_inode *ni) {
  e->atime = ntfs_time_to_unix((uint64_t)sle64_to_cpu(ni->last_access_time));
  e->mtime = ntfs_time_to_unix((uint64_t)sle64_to_cpu(ni->last_data_change_time));
  e->ctime = ntfs_time_to_unix((uint64_t)sle64_to_cpu(ni->creation_time));
}

file_entry *copy_entry(const file_entry *e) {
  file_entry *c = new_file_entry();
  *c = *e;
  c->prev = c->next = nullptr;
  c->name = nullptr;
  return c;
}

// Appends one entry per data stream of ni; prepared holds inode, status and times. Returns the
// number appended.
int list_streams(ntfs_private *priv, ntfs_inode *ni, const char *filename, file_entry *prepared, bool reuse) {
  ntfs_attr_search_ctx *actx = ntfs_attr_get_search_ctx(ni, nullptr);
  if (actx == nullptr)
    return 0;
  int appended = 0;
  while (ntfs_attr_lookup(AT_DATA, nullptr, 0, CASE_SENSITIVE, 0, nullptr, 0, actx) == 0) {
    const ATTR_RECORD *a = actx->attr;
    // The later pieces of an attribute spread over several records are the same stream.
    if (a->non_resident && sle64_to_cpu(a->lowest_vcn) != 0)
      continue;
    if (a->name_length != 0 && (priv->ctx->list_flags & LIST_FLAG_NTFS_STREAMS) == 0)
      continue;
    file_entry *e = (reuse && appended == 0) ? prepared : copy_entry(prepared);
    e->mode = 0x8000 | 0444;
    e->size = a->non_resident ? (uint64_t)sle64_to_cpu(a->data_size) : le32_to_cpu(a->value_length);
    if (a->name_length != 0) {
      char *sname = nullptr;
      const ntfschar *uname = reinterpret_cast<const ntfschar *>(reinterpret_cast<const uint8_t *>(a) +
                                                                 le16_to_cpu(a->name_offset));
      char buffer[NAME_BUFFER];
      if (ntfs_ucstombs(uname, a->name_length, &sname, 0) < 0) {
        log_msg(LOG_ERROR, "ERROR: Cannot translate name into current locale.\n");
        snprintf(buffer, sizeof buffer, "%s:???", filename);
      } else {
        snprintf(buffer, sizeof buffer, "%s:%s", filename, sname);
      }
      free(sname);
      e->name = eng_strdup(buffer);
      e->entry_status = 4;
    } else {
      e->name = eng_strdup(filename);
      e->entry_status = 0;
    }
    file_list_append(priv->list, e);
    appended++;
  }
  ntfs_attr_put_search_ctx(actx);
  return appended;
}

} // namespace

ntfs_private *ntfs_mount_partition(disk *d, const partition *p) {
  auto *glue = new ntfs_glue{};
  glue->d = d;
  glue->part = *p;
  glue->position = 0;
  struct ntfs_device *dev = ntfs_device_alloc("/", 0, &ntfs_device_vellumar_io_ops, glue);
  ntfs_volume *vol = dev != nullptr ? ntfs_device_mount(dev, NTFS_MNT_RDONLY) : nullptr;
  if (vol == nullptr) {
    if (dev == nullptr) {
      errno = EINVAL;
    } else {
      // A failed mount has closed the device already; close it if it has not.
      if (NDevOpen(dev))
        dev->d_ops->close(dev);
      ntfs_device_free(dev);
    }
    delete glue;
    return nullptr;
  }
  auto *priv = new ntfs_private{};
  priv->vol = vol;
  priv->glue = glue;
  return priv;
}

void ntfs_unmount_private(ntfs_private *priv) {
  if (priv == nullptr)
    return;
  // Unmounting closes and frees the device; the glue is ours.
  ntfs_umount(priv->vol, FALSE);
  delete priv->glue;
  delete priv;
}

void ntfs_close_dir(dir_context *ctx) {
  ntfs_unmount_private(static_cast<ntfs_private *>(ctx->private_data));
  ctx->private_data = nullptr;
}

ntfs_private *ntfs_private_of(dir_context *ctx) {
  if (ctx == nullptr || ctx->close_dir != ntfs_close_dir)
    return nullptr;
  return static_cast<ntfs_private *>(ctx->private_data);
}

int ntfs_td_list_entry(void *dirent, const ntfschar *name, const int name_len, const int name_type,
                       const s64, const MFT_REF mref, const unsigned dt_type) {
  auto *priv = static_cast<ntfs_private *>(dirent);
  if (name_type == FILE_NAME_DOS)
    return 0;
  char *filename = static_cast<char *>(calloc(1, NAME_BUFFER));
  if (filename == nullptr) {
    log_msg(LOG_CRITICAL, "ntfs_td_list_entry calloc failed\n");
    return -1;
  }
  if (ntfs_ucstombs(name, name_len, &filename, NAME_BUFFER) < 0) {
    log_msg(LOG_ERROR, "Cannot represent filename in current locale.\n");
    free(filename);
    return 0;
  }
  const uint64_t record = MREF(mref);
  if (record <= 15 && filename[0] == '$') {
    free(filename);
    return 0;
  }
  ntfs_inode *ni = ntfs_inode_open(priv->vol, mref);
  if (ni == nullptr) {
    // One unreadable record costs its own entry only; its siblings are still listed.
    log_msg(LOG_ERROR, "ntfs_td_list_entry: ntfs_inode_open failed for inode %llu\n",
            (unsigned long long)record);
    free(filename);
    return 0;
  }
  file_entry *prepared = new_file_entry();
  prepared->inode = (uint32_t)record;
  prepared->entry_status = 0;
  set_times(prepared, ni);
  bool stored = false;
  if (dt_type == NTFS_DT_DIR) {
    file_entry *dir = copy_entry(prepared);
    dir->name = eng_strdup(filename);
    dir->mode = 0x4000 | 0555;
    dir->size = 0;
    file_list_append(priv->list, dir);
    stored = true;
  }
  // The prepared entry itself becomes the first stream's entry unless the directory was stored.
  const int streams = list_streams(priv, ni, filename, prepared, !stored);
  if (stored || streams == 0)
    free_file_entry(prepared);
  ntfs_inode_close(ni);
  free(filename);
  return 0;
}

int ntfs_dir(disk *, const partition *, dir_context *ctx, uint32_t inode, file_list *list) {
  ntfs_private *priv = ntfs_private_of(ctx);
  if (priv == nullptr)
    return -1;
  priv->list = list;
  ntfs_inode *ni = ntfs_inode_open(priv->vol, inode);
  if (ni == nullptr) {
    log_msg(LOG_ERROR, "ntfs_dir: ntfs_inode_open failed\n");
    return -1;
  }
  if ((ni->mrec->flags & MFT_RECORD_IS_DIRECTORY) == 0) {
    log_msg(LOG_CRITICAL, "ntfs_readdir BUG not MFT_RECORD_IS_DIRECTORY\n");
  } else {
    s64 pos = 0;
    if (ntfs_readdir(ni, &pos, priv, ntfs_td_list_entry) < 0)
      log_msg(LOG_ERROR, "ntfs_readdir failed for cluster %lu: %s\n", (unsigned long)inode, strerror(errno));
  }
  ntfs_inode_close(ni);
  sort_entries(list);
  return 0;
}

int ntfs_open(disk *d, const partition *p, dir_context *ctx) {
  ntfs_log_set_handler(ntfs_log_handler_stderr);
  ntfs_log_set_levels(NTFS_LOG_LEVEL_VERBOSE);
  ntfs_private *priv = ntfs_mount_partition(d, p);
  if (priv == nullptr)
    return -1;
  if (priv->vol->flags & VOLUME_IS_DIRTY)
    log_msg(LOG_WARNING, "NTFS Volume is dirty.\n");
  // The record scan and the walk open the same context one after the other: the volume of the
  // first open is ours to release.
  if (ntfs_private *previous = ntfs_private_of(ctx))
    ntfs_unmount_private(previous);
  priv->ctx = ctx;
  strcpy(ctx->current_directory, "/");
  ctx->current_inode = 5;
  ctx->verbose = 0;
  ctx->list_flags = LIST_FLAG_NTFS_STREAMS;
  ctx->capabilities = 2;
  ctx->get_dir = ntfs_dir;
  ctx->copy_file = ntfs_copy;
  ctx->copy_to_memory = nullptr;
  ctx->close_dir = ntfs_close_dir;
  ctx->private_data = priv;
  return 0;
}
