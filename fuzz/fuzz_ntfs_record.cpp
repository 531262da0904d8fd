// The NTFS record parser: every record of the input's MFT read as plain bytes (attributes, names and
// the parent climb, data streams and their run lists, the recoverable share), then the deleted-record
// scan of the mounted volume and the record copy into memory of each file it finds. The input is the
// start of a volume (boot sector, MFT bitmap, MFT records...), placed at the start of a zero-filled
// disk of at least 512 KiB. Records 0 to 3 are copied to where the boot sector puts the MFT mirror, so
// that a changed system record still gets past the mirror comparison of the mount.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "disk/byte_order.h"
#include "fs/dir.h"
#include "fs/ntfs_record.h"
#include "partition/partition.h"
#include "volume_input.h"

namespace {

constexpr size_t MIN_DISK = 512u << 10;
constexpr uint64_t MAX_RECORDS = 256;   // records parsed as bytes
constexpr uint64_t MAX_COPY = 1u << 20; // larger files are not copied
constexpr unsigned MIRROR_RECORDS = 4;

// The geometry the boot sector states, or false when it cannot place an MFT inside the disk.
struct volume_layout {
  uint32_t cluster_size;
  uint32_t record_size;
  uint64_t mft_offset;
  uint64_t mirror_offset;
  uint64_t nr_clusters;
};

bool read_layout(const std::vector<uint8_t> &disk_bytes, volume_layout *out) {
  if (disk_bytes.size() < 512)
    return false;
  const uint8_t *b = disk_bytes.data();
  const uint32_t sector = read_le16(b, 11);
  const uint32_t per_cluster = b[13];
  if (sector < 256 || sector > 4096 || (sector & (sector - 1)) != 0 || per_cluster == 0 || per_cluster > 128)
    return false;
  out->cluster_size = sector * per_cluster;
  const int8_t per_record = (int8_t)b[64];
  if (per_record > 0)
    out->record_size = (uint32_t)per_record * out->cluster_size;
  else if (per_record <= -9 && per_record >= -16)
    out->record_size = 1u << -per_record;
  else
    return false;
  if (out->record_size < 512 || out->record_size > 65536)
    return false;
  const uint64_t mft_lcn = read_le64(b, 48);
  const uint64_t mirror_lcn = read_le64(b, 56);
  const uint64_t limit = disk_bytes.size() / out->cluster_size;
  if (mft_lcn >= limit)
    return false;
  out->mft_offset = mft_lcn * out->cluster_size;
  out->mirror_offset = mirror_lcn < limit ? mirror_lcn * out->cluster_size : 0;
  out->nr_clusters = read_le64(b, 40) / per_cluster;
  return true;
}

// Records and clusters straight from the disk bytes.
struct byte_source {
  const std::vector<uint8_t> *bytes;
  volume_layout layout;
};

// The multi-sector fixups of one record: the update sequence's first word must end every
// 512-byte stride, and is replaced there by the saved word.
bool apply_fixups(uint8_t *record, uint32_t size) {
  const uint32_t usa = read_le16(record, 4);
  const uint32_t count = read_le16(record, 6);
  if (count == 0 || count - 1 != size / 512 || usa + 2u * count > size)
    return false;
  for (uint32_t i = 1; i < count; i++) {
    uint8_t *end = record + i * 512 - 2;
    if (std::memcmp(end, record + usa, 2) != 0)
      return false;
    std::memcpy(end, record + usa + 2 * i, 2);
  }
  return true;
}

int bytes_read_record(void *opaque, uint64_t record, uint8_t *buffer) {
  const byte_source *s = static_cast<const byte_source *>(opaque);
  const uint64_t size = s->layout.record_size;
  if (record > (s->bytes->size() - s->layout.mft_offset) / size)
    return -1;
  const uint64_t at = s->layout.mft_offset + record * size;
  if (at + size > s->bytes->size())
    return -1;
  std::memcpy(buffer, s->bytes->data() + at, size);
  if (!apply_fixups(buffer, (uint32_t)size))
    std::memcpy(buffer, "BAAD", 4);
  return 0;
}

int bytes_cluster_in_use(void *opaque, uint64_t cluster) {
  const byte_source *s = static_cast<const byte_source *>(opaque);
  if (cluster >= s->layout.nr_clusters)
    return -1;
  // No cluster bitmap here: every cluster of the volume counts as free.
  return 0;
}

int bytes_read_clusters(void *opaque, uint64_t lcn, uint64_t count, uint8_t *buffer) {
  const byte_source *s = static_cast<const byte_source *>(opaque);
  const uint64_t size = s->layout.cluster_size;
  const uint64_t clusters = s->bytes->size() / size;
  if (lcn >= clusters || count > clusters - lcn)
    return -1;
  std::memcpy(buffer, s->bytes->data() + lcn * size, count * size);
  return 0;
}

void parse_records(const std::vector<uint8_t> &disk_bytes, const volume_layout &layout) {
  byte_source bs{&disk_bytes, layout};
  ntfs_record_source src{};
  src.read_record = bytes_read_record;
  src.cluster_in_use = bytes_cluster_in_use;
  src.read_clusters = bytes_read_clusters;
  src.opaque = &bs;
  src.record_size = layout.record_size;
  src.cluster_size_bits = (unsigned)__builtin_ctz(layout.cluster_size);
  src.nr_clusters = layout.nr_clusters;
  size_t sum = 0;
  for (uint64_t r = 0; r < MAX_RECORDS; r++) {
    std::unique_ptr<ntfs_record_view> view = read_record(&src, r);
    if (view == nullptr)
      break;
    sum += (size_t)recoverable_percentage(view.get(), &src);
    sum += record_file_name(view.get()).size();
    for (const ntfs_stream_view &s : view->streams)
      sum += record_entry_name(view.get(), &s).size();
  }
  (void)sum;
}

} // namespace

// When a mount fails part-way (an attribute-definition table over 16 MiB, an unreadable run list of
// a system file...), the library does not free the inodes and attributes it had opened. That memory
// is the library's own, so leaks allocated under its mount call are not reported. Allocation stacks
// are unwound in full, since the library has no frame pointers: a leak of ours, allocated outside
// the mount, is still reported.
extern "C" const char *__lsan_default_suppressions() { return "leak:ntfs_device_mount\n"; }
extern "C" const char *__asan_default_options() { return "fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > FUZZ_MAX_INPUT)
    return 0;
  fuzz_quiet_log();
  disk *d = fuzz_disk_over(data, size, MIN_DISK);
  std::vector<uint8_t> &bytes = mem_disk_state_of(d)->bytes;
  volume_layout layout{};
  if (read_layout(bytes, &layout)) {
    parse_records(bytes, layout);
    const uint64_t span = (uint64_t)MIRROR_RECORDS * layout.record_size;
    if (layout.mirror_offset != 0 && layout.mirror_offset + span <= bytes.size() &&
        layout.mft_offset + span <= bytes.size() && layout.mirror_offset != layout.mft_offset)
      std::memmove(bytes.data() + layout.mirror_offset, bytes.data() + layout.mft_offset, span);
  }

  partition *p = new_partition(&arch_none);
  p->part_offset = 0;
  p->part_size = d->disk_size;
  p->upart_type = UP_NTFS;
  file_list found = {nullptr, nullptr};
  dir_context ctx{};
  ctx.found_files = &found;
  if (ntfs_record_scan(d, p, &ctx) == 0) {
    for (const file_entry *e = found.head; e != nullptr; e = e->next) {
      if (e->size == 0 || e->size > MAX_COPY)
        continue;
      std::vector<uint8_t> out((size_t)e->size);
      undelete_record_to_memory(out.data(), out.size(), &ctx, e->inode);
    }
  }
  if (ctx.close_dir != nullptr)
    ctx.close_dir(&ctx);
  free_file_list(&found);
  free_partition(p);
  msg_buffer_reset();
  fuzz_disk_close(d);
  return 0;
}
