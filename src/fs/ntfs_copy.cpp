// The NTFS context's copy operation: one stream of a live file, read through the library.
//
// The path to write is current_directory, which the caller sets to the entry's path; a ":" in its
// last component names the stream. (The export job and the preview use the record copies instead.)
#include <cstring>
#include <string>
#include <vector>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/ntfs_private.h"

namespace {

constexpr s64 COPY_BLOCK = 4096;

} // namespace

int ntfs_copy(disk *, const partition *, dir_context *ctx, const file_entry *entry) {
  ntfs_private *priv = ntfs_private_of(ctx);
  const char *path = ctx->current_directory;
  ntfs_inode *ni = priv != nullptr ? ntfs_inode_open(priv->vol, entry->inode) : nullptr;
  if (ni == nullptr) {
    log_msg(LOG_ERROR, "ntfs_copy: ntfs_inode_open failed for %s\n", path);
    return -1;
  }
  // The stream name follows the last ":" of the last path component.
  const char *base = strrchr(path, '/');
  const char *colon = strrchr(base != nullptr ? base : path, ':');
  ntfschar *stream = nullptr;
  int stream_len = 0;
  if (colon != nullptr) {
    stream_len = ntfs_mbstoucs(colon + 1, &stream);
    if (stream_len < 0) {
      log_msg(LOG_ERROR, "ntfs_mbstoucs failed\n");
      log_msg(LOG_ERROR, "Cannot find attribute type 0x%lx.\n", 0x80UL);
      ntfs_inode_close(ni);
      return -3;
    }
  }
  ntfs_attr *na = ntfs_attr_open(ni, AT_DATA, stream != nullptr ? stream : AT_UNNAMED, (u32)stream_len);
  free(stream);
  if (na == nullptr) {
    log_msg(LOG_ERROR, "Cannot find attribute type 0x%lx.\n", 0x80UL);
    ntfs_inode_close(ni);
    return -3;
  }
  char *used = nullptr;
  FILE *out = create_output_file(ctx->local_dir, path, &used);
  if (out == nullptr) {
    log_msg(LOG_CRITICAL, "Can't create file %s: %s\n", used != nullptr ? used : path, strerror(errno));
    eng_free(used);
    ntfs_attr_close(na);
    ntfs_inode_close(ni);
    return -4;
  }
  eng_free(used);
  // $MFT and $MFTMirr are read record by record with their fixups applied.
  const bool mst = entry->inode <= 1;
  const u32 block = mst ? priv->vol->mft_record_size : (u32)COPY_BLOCK;
  std::vector<uint8_t> buffer(block);
  for (s64 offset = 0;;) {
    const s64 got = mst ? ntfs_attr_mst_pread(na, offset, 1, block, buffer.data()) * (s64)block
                        : ntfs_attr_pread(na, offset, block, buffer.data());
    if (got < 0) {
      log_msg(LOG_ERROR, "ERROR: Couldn't read file");
      break;
    }
    if (got == 0)
      break;
    if (fwrite(buffer.data(), 1, (size_t)got, out) != (size_t)got) {
      log_msg(LOG_ERROR, "ERROR: Couldn't output all data!");
      break;
    }
    offset += got;
  }
  fclose(out);
  ntfs_attr_close(na);
  ntfs_inode_close(ni);
  return 0;
}
