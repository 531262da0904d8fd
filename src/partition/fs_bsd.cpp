// BSD disklabel recognition: label at +512 (FreeBSD/NetBSD with 8 slots, OpenBSD with 16).
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises a BSD disklabel by its two magic numbers, a partition count within the caller's limit
// and a 16-bit XOR checksum. The limit separates the flavours: up to 8 slots is taken as FreeBSD,
// a higher limit as OpenBSD. check_BSD reads the label from disk, while recover_BSD gets it in
// memory and also fills in size and type. Both copy the name only after test_BSD has passed.
constexpr size_t LABEL_SIZE = 512;
constexpr uint32_t BSD_MAGIC = 0x82564557;
constexpr size_t SLOTS_AT = 148;
constexpr size_t SLOT_SIZE = 16;

const char *bsd_fstype_name(uint8_t type) {
  switch (type) {
  case 1: return "swap";
  case 7: return "4.2BSD fast filesystem";
  case 9: return "4.4BSD log-structured filesystem";
  default: return nullptr;
  }
}

void log_bsd_label(const disk *d, const uint8_t *label, const partition *p, unsigned count) {
  const uint32_t ss = d->sector_size ? d->sector_size : 512;
  log_msg(LOG_INFO, "\nBSD offset %lu, nbr_part %u, CHS=(%u,%u,%u) ", (unsigned long)(p->part_offset / ss), count,
          read_le32(label, 52), read_le32(label, 48), read_le32(label, 44));
  // test_BSD calls this only once the checksum has held.
  log_msg(LOG_INFO, "CRC Ok\n");
  for (unsigned i = 0; i < count; i++) {
    const uint8_t *slot = label + SLOTS_AT + i * SLOT_SIZE;
    const uint32_t size = read_le32(slot, 0), offset = read_le32(slot, 4);
    const uint8_t type = slot[12];
    if (size == 0 && type == 0)
      continue;
    log_msg(LOG_INFO, "BSD %c: ", 'a' + i);
    if (const char *name = bsd_fstype_name(type))
      log_msg(LOG_INFO, "%s", name);
    else
      log_msg(LOG_INFO, "type %02X", type);
    log_msg(LOG_INFO, ", offset %9u, size %9u ", offset, size);
    unsigned c1, h1, s1, c2, h2, s2;
    offset_to_chs(d, (uint64_t)offset * ss, &c1, &h1, &s1);
    // The last sector is inclusive: offset 63 and size 100 end at sector 162. An empty slot ends
    // where it starts.
    offset_to_chs(d, ((uint64_t)offset + (size ? size - 1 : 0)) * ss, &c2, &h2, &s2);
    log_msg(LOG_INFO, "%lu/%lu/%lu -> %lu/%lu/%lu\n", (unsigned long)c1, (unsigned long)h1, (unsigned long)s1,
            (unsigned long)c2, (unsigned long)h2, (unsigned long)s2);
  }
}

void set_BSD_info(const uint8_t *label, partition *p) {
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  set_part_name(p, label + 24, 16);
}

} // namespace

int test_BSD(disk *d, const uint8_t *label, size_t len, partition *p, int verbose, unsigned max_partitions) {
  if (len < SLOTS_AT || read_le32(label, 0) != BSD_MAGIC || read_le32(label, 132) != BSD_MAGIC)
    return 1;
  const unsigned count = read_le16(label, 138);
  // The slot table must lie inside the buffer before the checksum walks it: 8 slots end at byte
  // 148 + 128 = 276.
  if (count > max_partitions || SLOTS_AT + (size_t)count * SLOT_SIZE > len)
    return 1;
  // The label carries a checksum word chosen so that the XOR of its 16-bit words, up to the last
  // counted slot, is zero.
  uint16_t crc = 0;
  for (size_t off = 0; off < SLOTS_AT + (size_t)count * SLOT_SIZE; off += 2)
    crc ^= read_le16(label, off);
  if (crc != 0) {
    log_msg(LOG_ERROR, "Bad CRC! CRC must be xor'd by %04X\n", crc);
    return 1;
  }
  if (p != nullptr) {
    p->upart_type = max_partitions <= 8 ? UP_FREEBSD : UP_OPENBSD;
    if (verbose > 0)
      log_bsd_label(d, label, p, count);
  }
  return 0;
}

int check_BSD(disk *d, partition *p, int verbose, unsigned max_partitions) {
  uint8_t label[LABEL_SIZE];
  if (!disk_read_exact(d, label, sizeof(label), p->part_offset + 512))
    return 1;
  if (test_BSD(d, label, sizeof(label), p, verbose, max_partitions) != 0)
    return 1;
  set_BSD_info(label, p);
  return 0;
}

int recover_BSD(disk *d, const uint8_t *label, size_t len, partition *p, int verbose) {
  // The smaller limit goes first: a label with 9 to 16 slots fails at 8 and passes at 16, which
  // marks it OpenBSD.
  if (test_BSD(d, label, len, p, verbose, 8) != 0 && test_BSD(d, label, len, p, verbose, 16) != 0)
    return 1;
  // The raw slot 'c' covers the labelled area.
  const unsigned count = read_le16(label, 138);
  // Without a third slot the size is left 0; with one, 2048 sectors give 1048576 bytes.
  p->part_size = count > 2 ? (uint64_t)read_le32(label, SLOTS_AT + 2 * SLOT_SIZE) * 512 : 0;
  p->part_type_i386 = p->upart_type == UP_OPENBSD ? 0xA6 : 0xA5;
  p->sb_origin_offset = 512;
  p->sb_offset = 0;
  p->sb_size = LABEL_SIZE;
  set_BSD_info(label, p);
  return 0;
}
