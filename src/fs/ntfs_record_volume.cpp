// Records and cluster bits of a mounted volume, for the record views.
#include <cstring>

#include "disk/engine_log.h"
#include "fs/ntfs_private.h"

namespace {

constexpr uint64_t WINDOW_CLUSTERS = 4096;
constexpr unsigned WINDOW_BYTES = WINDOW_CLUSTERS / 8;

int read_volume_record(void *opaque, uint64_t record, uint8_t *buffer) {
  auto *priv = static_cast<ntfs_private *>(opaque);
  ntfs_volume *vol = priv->vol;
  if (vol->mft_na == nullptr) {
    log_msg(LOG_ERROR, "ERROR: Couldn't open $MFT/$DATA\n");
    return -1;
  }
  const uint32_t size = vol->mft_record_size;
  if (record > (uint64_t)INT64_MAX / size)
    return -1;
  // The multi-sector read applies the fixups; a torn record comes back marked "BAAD".
  if (ntfs_attr_mst_pread(vol->mft_na, (s64)(record * size), 1, size, buffer) <= 0)
    return -1;
  return 0;
}

int read_volume_clusters(void *opaque, uint64_t lcn, uint64_t count, uint8_t *buffer) {
  ntfs_volume *vol = static_cast<ntfs_private *>(opaque)->vol;
  if (lcn > (uint64_t)INT64_MAX || count > (uint64_t)INT64_MAX)
    return -1;
  return ntfs_cluster_read(vol, (s64)lcn, (s64)count, buffer) == (s64)count ? 0 : -1;
}

int volume_cluster_in_use(void *opaque, uint64_t cluster) {
  return cluster_in_use(static_cast<ntfs_private *>(opaque), cluster);
}

} // namespace

int cluster_in_use(ntfs_private *priv, uint64_t cluster) {
  ntfs_bitmap_window &w = priv->window;
  if (!w.valid || cluster < w.first_cluster || cluster - w.first_cluster >= WINDOW_CLUSTERS) {
    ntfs_attr *bitmap = priv->vol->lcnbmp_na;
    if (bitmap == nullptr) {
      log_msg(LOG_ERROR, "Couldn't open $Bitmap\n");
      return -1;
    }
    // The window moves before the read: when the read fails its clusters all count as in use,
    // without another read for each of them.
    w.valid = true;
    w.first_cluster = cluster & ~(WINDOW_CLUSTERS - 1);
    memset(w.bytes, 0xFF, sizeof w.bytes);
    if (ntfs_attr_pread(bitmap, (s64)(w.first_cluster / 8), WINDOW_BYTES, w.bytes) <= 0) {
      memset(w.bytes, 0xFF, sizeof w.bytes); // whatever a failed read left there
      log_msg(LOG_ERROR, "Couldn't read $Bitmap\n");
      return -1;
    }
  }
  const uint64_t bit = cluster - w.first_cluster;
  return (w.bytes[bit / 8] >> (bit % 8)) & 1;
}

ntfs_record_source ntfs_volume_source(ntfs_private *priv) {
  ntfs_record_source src{};
  src.read_record = read_volume_record;
  src.cluster_in_use = volume_cluster_in_use;
  src.read_clusters = read_volume_clusters;
  src.opaque = priv;
  src.record_size = priv->vol->mft_record_size;
  src.cluster_size_bits = priv->vol->cluster_size_bits;
  src.nr_clusters = (uint64_t)priv->vol->nr_clusters;
  return src;
}
