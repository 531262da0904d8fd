// The file-system recognisers: every check on a partition that starts at the input, every recover
// on the bytes at its structure's place, the grouped checks, the steps of the whole-disk probe and
// the probe itself. The first byte holds options: bit 0 a 4096-byte sector, bit 1 the verbose
// recognisers; the rest is placed at the start of a zero-filled disk of at least 80 KiB, so the
// structures that sit at 64 KiB can be reached (those further on, when the input holds them).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "partition/fs_recognise.h"
#include "partition/partition.h"
#include "volume_input.h"

namespace {

constexpr size_t MIN_DISK = 80u << 10;
constexpr size_t RECOVER_BYTES = 8192;

using check_fn = int (*)(disk *, partition *, int);
using recover_fn = int (*)(disk *, const uint8_t *, size_t, partition *, int);

int check_bsd8(disk *d, partition *p, int verbose) { return check_BSD(d, p, verbose, 8); }
int check_bsd16(disk *d, partition *p, int verbose) { return check_BSD(d, p, verbose, 16); }
int check_kind(disk *d, partition *p, int verbose) { return check_part_by_kind(d, verbose, p); }
int recover_fat_backup(disk *d, const uint8_t *b, size_t n, partition *p, int v) { return recover_FAT(d, b, n, p, v, 1); }
int recover_fat(disk *d, const uint8_t *b, size_t n, partition *p, int v) { return recover_FAT(d, b, n, p, v, 0); }
int recover_ntfs(disk *d, const uint8_t *b, size_t n, partition *p, int v) { return recover_NTFS(d, b, n, p, v, 0); }
int recover_exfat(disk *d, const uint8_t *b, size_t n, partition *p, int v) { return recover_exFAT(d, b, n, p, v, 0); }
int recover_exfat_backup(disk *d, const uint8_t *b, size_t n, partition *p, int v) {
  return recover_exFAT(d, b, n, p, v, 1);
}

const check_fn checks[] = {
    test_FAT,  check_OS2MB, check_NTFS, check_exFAT, check_BeFS,       check_btrfs,  check_cramfs, check_EXT2,
    check_FATX, check_bsd8, check_bsd16, check_gfs2, check_HFS,        check_HFSP,   check_HPFS,   check_ISO,
    check_JFS, check_Linux_SWAP, check_LUKS, check_LVM, check_LVM2,    check_MD,     check_netware, check_rfs,
    check_sun_i386, check_sysv, check_ufs, check_VMFS, check_WBFS,     check_xfs,    check_ZFS,    check_linux,
    check_kind,
};

struct recover_place {
  recover_fn recover;
  uint64_t offset; // of the structure from the partition start
};

const recover_place recovers[] = {
    {recover_fat, 0},           {recover_fat_backup, 3072},  {recover_OS2MB, 0},   {recover_ntfs, 0},
    {recover_exfat, 0},         {recover_exfat_backup, 6144}, {recover_BeFS, 512},  {recover_btrfs, 65536},
    {recover_cramfs, 0},        {recover_EXT2, 1024},        {recover_FATX, 0},    {recover_BSD, 512},
    {recover_gfs2, 65536},      {recover_HFS, 1024},         {recover_HFSP, 1024}, {recover_HPFS, 0},
    {recover_ISO, 32768},       {recover_JFS, 32768},        {recover_Linux_SWAP, 0}, {recover_LUKS, 0},
    {recover_LVM, 0},           {recover_LVM2, 512},         {recover_MD, 0},      {recover_MD, 4096},
    {recover_netware, 0},       {recover_rfs, 65536},        {recover_sun_i386, 512}, {recover_sysv, 512},
    {recover_ufs, 8192},        {recover_ufs, 65536},        {recover_VMFS, 1u << 20}, {recover_WBFS, 0},
    {recover_xfs, 0},           {recover_ZFS, 8192},
};

size_t describe(const partition *p, disk *d) {
  char line[200];
  size_t sum = std::strlen(partition_line(p, d, line)) + partition_text(p, d).size();
  if (const char *kind = upart_type_name(p->upart_type))
    sum += std::strlen(kind);
  return sum + std::strlen(p->fsname) + std::strlen(p->info);
}

// A fresh record for the whole disk, as the "None" table type makes one.
void whole_disk(partition *p, const disk *d) {
  p->part_offset = 0;
  reset_partition(p, &arch_none);
  p->part_offset = 0;
  p->part_size = d->disk_size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > FUZZ_MAX_INPUT)
    return 0;
  fuzz_quiet_log();
  const uint32_t sector_size = (data[0] & 1) ? 4096 : 512;
  const int verbose = (data[0] & 2) ? 1 : 0;
  disk *d = fuzz_disk_over(data + 1, size - 1, MIN_DISK, sector_size);
  const std::vector<uint8_t> &bytes = mem_disk_state_of(d)->bytes;
  partition *p = new_partition(&arch_none);
  size_t sum = 0;

  for (check_fn check : checks) {
    whole_disk(p, d);
    check(d, p, verbose);
    sum += describe(p, d);
  }
  // A check by kind for each kind the recognisers name.
  for (int kind = UP_UNKNOWN; kind <= UP_ZFS; kind++) {
    whole_disk(p, d);
    p->upart_type = kind;
    check_part_by_kind(d, verbose, p);
    sum += describe(p, d);
  }
  for (const recover_place &r : recovers) {
    if (r.offset >= bytes.size())
      continue;
    const size_t n = bytes.size() - r.offset < RECOVER_BYTES ? bytes.size() - r.offset : RECOVER_BYTES;
    // Its own copy, so that a read past the length handed over is caught.
    std::vector<uint8_t> buf(bytes.begin() + (std::ptrdiff_t)r.offset, bytes.begin() + (std::ptrdiff_t)(r.offset + n));
    whole_disk(p, d);
    p->part_offset = r.offset;
    r.recover(d, buf.data(), buf.size(), p, verbose);
    sum += describe(p, d);
  }

  // The steps of the whole-disk probe, then the probe.
  std::vector<uint8_t> head(bytes.begin(), bytes.begin() + (std::ptrdiff_t)(bytes.size() < 8192 ? bytes.size() : 8192));
  using head_step = int (*)(disk *, const uint8_t *, size_t, partition *, int);
  for (head_step step : {search_type_0, search_type_1, search_type_2}) {
    whole_disk(p, d);
    step(d, head.data(), head.size(), p, verbose);
    sum += describe(p, d);
  }
  for (check_fn step : {search_type_8, search_type_16, search_type_128, search_type_2048}) {
    whole_disk(p, d);
    step(d, p, verbose);
    sum += describe(p, d);
  }
  uint8_t iso[1024];
  whole_disk(p, d);
  search_type_64(d, p, verbose, iso);
  sum += describe(p, d);
  free_partition(p);

  d->arch = &arch_none;
  list_part *list = arch_none.read(d, verbose, 0);
  for (list_part *e = list; e != nullptr; e = e->next)
    sum += describe(e->part, d);
  free_partition_list(list, 1);
  (void)sum;

  msg_buffer_reset();
  fuzz_disk_close(d);
  return 0;
}
