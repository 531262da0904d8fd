// Linux swap recognition: the signature at the end of the first page (4 KiB or 8 KiB pages).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises Linux swap areas of both header versions and computes their size. test_Linux_SWAP
// picks a kind that encodes version, page size and byte order, and the helpers below derive the
// page size and field decoding from it. upart_type must therefore be set before set_swap_info or
// the size calculation runs.
constexpr size_t HDR_SIZE = 8192;

uint32_t byte_swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00) | ((v << 8) & 0xFF0000) | (v << 24);
}

uint32_t swap_page_size(int kind) { return (kind == UP_SWAP || kind == UP_SWAP2) ? 4096 : 8192; }

// The header fields of a version-2 area, in the byte order it was written in.
uint32_t swap_field(const uint8_t *buf, size_t off, int kind) {
  // Just the UP_SWAP2_8K_BE kind is swapped; the 4 KiB kinds are read as little-endian.
  const uint32_t v = read_le32(buf, off);
  return kind == UP_SWAP2_8K_BE ? byte_swap32(v) : v;
}

void set_swap_info(const uint8_t *buf, partition *p) {
  p->fsname[0] = '\0';
  const uint32_t page = swap_page_size(p->upart_type);
  p->blocksize = page;
  const uint32_t version = swap_field(buf, 1024, p->upart_type);
  if (p->upart_type == UP_SWAP || p->upart_type == UP_SWAP_8K) {
    std::snprintf(p->info, sizeof(p->info), "SWAP version %u, pagesize=%u", version, page);
  } else {
    std::snprintf(p->info, sizeof(p->info), "SWAP2 version %u, pagesize=%u", version, page);
    set_part_name(p, buf + 1052, 16); // volume name of a version-2 header
  }
}

} // namespace

int test_Linux_SWAP(const uint8_t *buf, size_t len, partition *p) {
  int kind = UP_UNKNOWN;
  // The 4 KiB position is tried first and the first match wins. The length checks let a 4096-byte
  // buffer be tested without touching the 8 KiB position.
  if (len >= 4096 && std::memcmp(buf + 4086, "SWAP-SPACE", 10) == 0)
    kind = UP_SWAP;
  else if (len >= 4096 && std::memcmp(buf + 4086, "SWAPSPACE2", 10) == 0)
    kind = UP_SWAP2;
  else if (len >= 8192 && std::memcmp(buf + 8182, "SWAP-SPACE", 10) == 0)
    kind = UP_SWAP_8K;
  else if (len >= 8192 && std::memcmp(buf + 8182, "SWAPSPACE2", 10) == 0)
    kind = byte_swap32(read_le32(buf, 1024)) < read_le32(buf, 1024) ? UP_SWAP2_8K_BE : UP_SWAP2_8K;
  if (kind == UP_UNKNOWN)
    return 1;
  if (p != nullptr)
    p->upart_type = kind;
  return 0;
}

int check_Linux_SWAP(disk *d, partition *p, int) {
  uint8_t buf[HDR_SIZE];
  if (!disk_read_exact(d, buf, sizeof(buf), p->part_offset))
    return 1;
  if (test_Linux_SWAP(buf, sizeof(buf), p) != 0)
    return 1;
  set_swap_info(buf, p);
  return 0;
}

int recover_Linux_SWAP(disk *, const uint8_t *buf, size_t len, partition *p, int) {
  if (test_Linux_SWAP(buf, len, p) != 0)
    return 1;
  const uint32_t page = swap_page_size(p->upart_type);
  if (p->upart_type == UP_SWAP || p->upart_type == UP_SWAP_8K) {
    // Version 1: a bitmap of usable pages fills the first page up to the signature.
    size_t last = 0;
    // The scan stops 10 bytes before the page end, since the signature there is non-zero and would
    // count as bitmap.
    for (size_t i = 0; i < page - 10; i++)
      if (buf[i] != 0)
        last = i + 1;
    // Each bitmap byte stands for 8 pages, so the size is rounded up to 8 pages. If byte 1023 is
    // the last non-zero one, the size is 1024 * 8 * 4096 = 32 MiB; an empty bitmap gives 0.
    p->part_size = (uint64_t)last * 8 * page;
  } else {
    // The field holds the number of the last page, hence the +1: 262143 with 4 KiB pages gives 1
    // GiB. Widening before the addition keeps 0xFFFFFFFF from wrapping to 0.
    p->part_size = ((uint64_t)swap_field(buf, 1028, p->upart_type) + 1) * page;
  }
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = page;
  p->part_type_i386 = 0x82;
  p->part_type_sun = 0x82;
  p->part_type_mac = 0x82;
  std::memcpy(p->part_type_gpt, GPT_TYPE_LINUX_SWAP, 16);
  set_swap_info(buf, p);
  return 0;
}
