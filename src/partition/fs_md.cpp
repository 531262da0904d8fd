// Linux md RAID member recognition: superblock 0.90 (near the end of the device) and 1.x (1.0 near the
// end, 1.1 at the start, 1.2 at 4 KiB).
#include <cstring>
#include <string>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/fs_recognise.h"

namespace {

// Recognises a Linux md RAID member by its superblock, in either byte order, and fills the
// partition record from it. check_MD reads 4 KiB at each of four possible places and accepts a
// superblock only when its version, and for 1.x the position it records, fit that place; test_MD
// then sets the kind and set_MD_info writes the texts. recover_MD instead starts from a superblock
// already in memory and derives the partition size from it. The byte order is worked out again
// from the magic number wherever fields are read.
constexpr size_t SB_SIZE = 4096;
constexpr uint32_t MD_MAGIC = 0xA92B4EFC;
constexpr size_t ROLES_AT = 256;

// Field readers in the byte order the superblock was written in.
struct md_order {
  bool big;
  uint32_t u32(const uint8_t *b, size_t off) const { return big ? read_be32(b, off) : read_le32(b, off); }
  uint16_t u16(const uint8_t *b, size_t off) const { return big ? read_be16(b, off) : read_le16(b, off); }
  uint64_t u64(const uint8_t *b, size_t off) const { return big ? read_be64(b, off) : read_le64(b, off); }
};

// Tries the magic number both ways. When neither matches, *o is left untouched, so a caller must
// check the result or start from a zeroed md_order.
bool md_order_of(const uint8_t *sb, md_order *o) {
  if (read_le32(sb, 0) == MD_MAGIC) {
    o->big = false;
    return true;
  }
  if (read_be32(sb, 0) == MD_MAGIC) {
    o->big = true;
    return true;
  }
  return false;
}

// Major version of a superblock that passes the test, -1 otherwise.
int md_major(const uint8_t *sb, size_t len) {
  md_order o;
  if (len < SB_SIZE || !md_order_of(sb, &o))
    return -1;
  const uint32_t major = o.u32(sb, 4);
  return major <= 1 ? (int)major : -1;
}

void log_try(int verbose, const char *which, const uint8_t *sb) {
  if (verbose <= 1)
    return;
  md_order o{};
  const bool big = md_order_of(sb, &o) && o.big;
  log_msg(LOG_INFO, "check_MD %s%s\n", which, big ? " (BigEndian)" : "");
}

// The 1.x superblock records its own place in sectors from the device start.
uint64_t md1_super_offset(const uint8_t *sb) {
  md_order o{};
  // The result can be ignored because check_MD calls this only after md_major has returned 1,
  // which proves that the magic matches.
  md_order_of(sb, &o);
  return o.u64(sb, 144);
}

} // namespace

bool md_place_090(uint64_t dev_size, uint64_t *place) {
  // Example: 1000 sectors round down to 896, less 128 is 768, so the place is byte 393216. Below
  // 128 sectors the subtraction would wrap.
  const uint64_t sectors = dev_size / 512;
  if (sectors < 128)
    return false;
  *place = ((sectors & ~(uint64_t)127) - 128) * 512;
  return true;
}

bool md_place_10(uint64_t dev_size, uint64_t *place) {
  const uint64_t sectors = dev_size / 512;
  if (sectors < 16)
    return false;
  *place = ((sectors - 16) & ~(uint64_t)7) * 512;
  return true;
}

int test_MD(disk *, const uint8_t *sb, size_t len, partition *p, int) {
  const int major = md_major(sb, len);
  if (major < 0)
    return 1;
  md_order o{};
  md_order_of(sb, &o);
  // Major 0 is accepted only with minor 90. For major 1 this word is not looked at; check_MD tells
  // 1.0, 1.1 and 1.2 apart by position.
  if (major == 0 && o.u32(sb, 8) != 90)
    return 1;
  if (p != nullptr)
    p->upart_type = major == 0 ? UP_MD : UP_MD1;
  return 0;
}

void set_MD_info(const uint8_t *sb, size_t len, partition *p, int verbose) {
  p->fsname[0] = '\0';
  p->info[0] = '\0';
  md_order o{};
  if (len < SB_SIZE || !md_order_of(sb, &o))
    return;
  const char *endian = o.big ? "B.Endian" : "L.Endian";
  std::string text;
  char part[64];
  if (o.u32(sb, 4) == 1) {
    set_part_name(p, sb + 32, 32);
    std::snprintf(part, sizeof(part), "md %u.x %s Raid %u - Array Slot : %lu", o.u32(sb, 4), endian, o.u32(sb, 72),
                  (unsigned long)o.u32(sb, 160));
    text = part;
    text += " (";
    // Roles are 16-bit entries from byte 256 to the end of the buffer, so a 4096-byte superblock
    // has room for 1920. A larger count on disk is cut to that, which keeps the reads inside sb.
    const size_t slots_max = (len - ROLES_AT) / 2;
    size_t slots = o.u32(sb, 220);
    if (slots > slots_max)
      slots = slots_max;
    // Unused slots at the tail are dropped, while gaps in the middle print as empty: roles 0,
    // 0xFFFF, 1, 0xFFFF give (0, empty, 1).
    while (slots > 0 && o.u16(sb, ROLES_AT + 2 * (slots - 1)) == 0xFFFF)
      slots--;
    for (size_t i = 0; i < slots; i++) {
      const uint16_t role = o.u16(sb, ROLES_AT + 2 * i);
      if (role == 0xFFFF)
        std::snprintf(part, sizeof(part), "%sempty", i ? ", " : "");
      else if (role == 0xFFFE)
        std::snprintf(part, sizeof(part), "%sfailed", i ? ", " : "");
      else
        std::snprintf(part, sizeof(part), "%s%d", i ? ", " : "", role);
      if (text.size() + std::strlen(part) >= 119)
        break;
      text += part;
    }
    text += ")";
  } else {
    std::snprintf(p->fsname, sizeof(p->fsname), "md%u", o.u32(sb, 44));
    std::snprintf(part, sizeof(part), "md %u.%u.%u %s Raid %u: devices", o.u32(sb, 4), o.u32(sb, 8), o.u32(sb, 12),
                  endian, o.u32(sb, 28));
    text = part;
    // Device descriptors take 128 bytes each from byte 512, so 27 of them end at 512 + 27 * 128 =
    // 3968, where this member's own descriptor begins. The cap keeps the loop from running into
    // it.
    uint32_t devices = o.u32(sb, 36);
    if (devices > 27)
      devices = 27;
    const uint32_t own = o.u32(sb, 3968);
    for (uint32_t i = 0; i < devices; i++) {
      const size_t at = 512 + 128 * (size_t)i;
      const uint32_t number = o.u32(sb, at);
      std::snprintf(part, sizeof(part), " %u(%u,%u)%s", number, o.u32(sb, at + 4), o.u32(sb, at + 8),
                    number == own ? "*" : "");
      if (text.size() + std::strlen(part) >= sizeof(p->info))
        break;
      text += part;
    }
  }
  std::snprintf(p->info, sizeof(p->info), "%s", text.c_str());
  if (verbose > 0)
    log_msg(LOG_INFO, "%s %s\n", p->fsname, p->info);
}

int check_MD(disk *d, partition *p, int verbose) {
  uint8_t sb[SB_SIZE];
  // 1.1 at the start, 1.2 at 4 KiB.
  if (disk_read_exact(d, sb, sizeof(sb), p->part_offset)) {
    log_try(verbose, "1.1", sb);
    // A 1.x superblock must name the place it was read from: sector 0 here, 8 for 1.2, place / 512
    // for 1.0. One that belongs elsewhere on the device is passed over. md_major has to come
    // first, since it validates the magic.
    if (md_major(sb, sizeof(sb)) == 1 && md1_super_offset(sb) == 0 && test_MD(d, sb, sizeof(sb), p, verbose) == 0) {
      set_MD_info(sb, sizeof(sb), p, verbose);
      return 0;
    }
  }
  if (disk_read_exact(d, sb, sizeof(sb), p->part_offset + 4096)) {
    log_try(verbose, "1.2", sb);
    if (md_major(sb, sizeof(sb)) == 1 && md1_super_offset(sb) == 8 && test_MD(d, sb, sizeof(sb), p, verbose) == 0) {
      set_MD_info(sb, sizeof(sb), p, verbose);
      return 0;
    }
  }
  uint64_t place;
  if (md_place_090(p->part_size, &place) && disk_read_exact(d, sb, sizeof(sb), p->part_offset + place)) {
    if (verbose > 1)
      log_msg(LOG_INFO, "Raid md 0.90 offset %llu\n", (unsigned long long)place);
    log_try(verbose, "0.90", sb);
    if (md_major(sb, sizeof(sb)) == 0 && test_MD(d, sb, sizeof(sb), p, verbose) == 0) {
      set_MD_info(sb, sizeof(sb), p, verbose);
      return 0;
    }
  }
  if (p->part_size > 8192 && md_place_10(p->part_size, &place) &&
      disk_read_exact(d, sb, sizeof(sb), p->part_offset + place)) {
    if (verbose > 1)
      log_msg(LOG_INFO, "Raid md 1.0 offset %llu\n", (unsigned long long)place);
    log_try(verbose, "1.0", sb);
    if (md_major(sb, sizeof(sb)) == 1 && md1_super_offset(sb) * 512 == place &&
        test_MD(d, sb, sizeof(sb), p, verbose) == 0) {
      set_MD_info(sb, sizeof(sb), p, verbose);
      return 0;
    }
  }
  return 1;
}

int recover_MD(disk *d, const uint8_t *sb, size_t len, partition *p, int verbose) {
  if (test_MD(d, sb, len, p, verbose) != 0)
    return 1;
  md_order o{};
  md_order_of(sb, &o);
  log_position(d, p, verbose, "\nRaid magic value at %u/%u/%u\n");
  uint64_t sectors, chunk;
  if (o.u32(sb, 4) == 0) {
    // Widened before doubling, because 2^31 KiB or more would overflow 32 bits.
    sectors = (uint64_t)o.u32(sb, 32) * 2; // size in KiB
    chunk = o.u32(sb, 260);
    p->part_size = sectors * 512;
  } else {
    sectors = o.u64(sb, 80);
    chunk = (uint64_t)o.u32(sb, 88) * 512;
    // The member ends where the later of the data and the 8-sector superblock ends. Data at 2048
    // for 10000 sectors with the superblock at 8 gives 12048; data at 0 with the superblock at
    // 10008 gives 10016. An end too large to express in bytes yields size 0 instead of a wrapped
    // value.
    const uint64_t data_end = o.u64(sb, 128) + o.u64(sb, 136);
    const uint64_t super_end = o.u64(sb, 144) + 8;
    const uint64_t end = data_end > super_end ? data_end : super_end;
    p->part_size = end < (UINT64_MAX / 512) ? end * 512 : 0;
  }
  if (verbose > 0) {
    log_msg(LOG_INFO, "Raid apparent size: %llu sectors\n", (unsigned long long)sectors);
    log_msg(LOG_INFO, "Raid chunk size: %llu bytes\n", (unsigned long long)chunk);
  }
  p->sb_origin_offset = 0;
  p->sb_offset = 0;
  p->sb_size = SB_SIZE;
  p->part_type_i386 = 0xFD;
  p->part_type_sun = 0xFD;
  set_MD_info(sb, len, p, verbose);
  return 0;
}
