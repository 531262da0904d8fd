// FAT and exFAT volumes: open, the walk into a found-files list (deleted entries included), the copy
// of each regular file into memory, and the used-space removal. The first byte chooses the kind
// (0 FAT12, 1 FAT16, 2 FAT32, 3 exFAT in its low two bits); the rest is the volume, placed at the
// start of a zero-filled disk of at least 256 KiB.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/search_space.h"
#include "fs/dir.h"
#include "partition/partition.h"
#include "volume_input.h"

namespace {

constexpr size_t MIN_DISK = 256u << 10;
constexpr uint64_t MAX_COPY = 1u << 20; // larger files are not copied

const int kinds[] = {UP_FAT12, UP_FAT16, UP_FAT32, UP_EXFAT};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > FUZZ_MAX_INPUT)
    return 0;
  fuzz_quiet_log();
  const int kind = kinds[data[0] & 3];
  disk *d = fuzz_disk_over(data + 1, size - 1, MIN_DISK);
  partition *p = new_partition(&arch_none);
  p->part_offset = 0;
  p->part_size = d->disk_size;
  p->upart_type = kind;

  file_list found = {nullptr, nullptr};
  fs_stage_progress progress;
  dir_context ctx{};
  ctx.found_files = &found;
  ctx.progress = &progress;
  filesystem_stage(d, p, &ctx);

  if (ctx.private_data != nullptr) {
    uint64_t sum = 0;
    for (const file_entry *e = found.head; e != nullptr; e = e->next) {
      if (entry_is_dir(e) || e->size == 0 || e->size > MAX_COPY || ctx.copy_to_memory == nullptr)
        continue;
      std::vector<uint8_t> out((size_t)e->size);
      ctx.copy_to_memory(d, p, &ctx, e, out.data());
      sum += out[0] + out[out.size() - 1];
    }
    (void)sum;
  }

  list_search_space space;
  search_space_init(&space, d, p);
  if (kind == UP_EXFAT)
    exfat_remove_used_space(&space, p, d);
  else
    fat_remove_used_space(&space, d, p);
  search_space_free(&space);

  if (ctx.close_dir != nullptr)
    ctx.close_dir(&ctx);
  free_file_list(&found);
  free_partition(p);
  msg_buffer_reset();
  fuzz_disk_close(d);
  return 0;
}
