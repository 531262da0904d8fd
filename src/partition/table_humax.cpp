// The "Humax" table type: the video recorders' sector 0, a PC-like table stored with each 32-bit
// word byte-reversed. Once the words are turned back, four 16-byte entries at 446 give a size and
// a start in sectors, big-endian.
#include <cstdio>
#include <cstring>
#include <utility>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/partition.h"

namespace {

constexpr unsigned HUMAX_SECTOR = 512;
constexpr unsigned HUMAX_TABLE = 446;
constexpr unsigned HUMAX_ENTRIES = 4;
constexpr unsigned HUMAX_PARTITION = 1;

// Reverses the byte order of every 32-bit word of buf (len a multiple of 4).
void reverse_words(uint8_t *buf, size_t len) {
  for (size_t i = 0; i + 4 <= len; i += 4) {
    std::swap(buf[i], buf[i + 3]);
    std::swap(buf[i + 1], buf[i + 2]);
  }
}

// Hex dump at LOG_INFO: the offset, sixteen bytes in groups of four, then the printable ones.
void log_hex_dump(const uint8_t *buf, size_t len) {
  for (size_t off = 0; off < len; off += 16) {
    char line[96];
    size_t n = (size_t)std::snprintf(line, sizeof(line), "%04X ", (unsigned)off);
    for (size_t j = 0; j < 16; j++) {
      if (j > 0 && j % 4 == 0)
        line[n++] = ' ';
      n += (size_t)std::snprintf(line + n, sizeof(line) - n, "%02x", off + j < len ? buf[off + j] : 0);
    }
    line[n++] = ' ';
    line[n++] = ' ';
    for (size_t j = 0; j < 16 && off + j < len; j++)
      line[n++] = buf[off + j] >= 32 && buf[off + j] <= 126 ? (char)buf[off + j] : '.';
    line[n] = '\0';
    log_msg(LOG_INFO, "%s\n", line);
  }
}

const char *type_name_humax(const partition *) { return "Partition"; }
unsigned type_code_humax(const partition *p) { return p->part_type_humax; }

list_part *read_part_humax(disk *d, int, int) {
  if (d->sector_size < HUMAX_SECTOR)
    return nullptr;
  msg_buffer_reset();
  uint8_t sector[HUMAX_SECTOR];
  if (d->pread(d, sector, sizeof(sector), 0) != (int)sizeof(sector)) {
    msg_buffer_add("\nPartition: Read error\n");
    return nullptr;
  }
  reverse_words(sector, sizeof(sector));
  log_hex_dump(sector, sizeof(sector));
  if (sector[510] != 0x55 || sector[511] != 0xAA) {
    msg_buffer_add("Bad HUMAX partition\n");
    return nullptr;
  }
  list_part *list = nullptr;
  for (unsigned i = 0; i < HUMAX_ENTRIES; i++) {
    const uint8_t *e = sector + HUMAX_TABLE + 16 * i;
    const uint32_t size = read_be32(e, 4);
    const uint32_t start = read_be32(e, 12);
    if (size == 0)
      continue;
    partition *p = new_partition(&arch_humax);
    p->order = i + 1;
    p->part_type_humax = HUMAX_PARTITION;
    p->part_offset = (uint64_t)start * d->sector_size;
    p->part_size = (uint64_t)size * d->sector_size;
    p->status = STATUS_PRIM;
    buffer_partition_line(p, d);
    int already = 0;
    list = insert_partition(list, p, 0, &already);
    if (already)
      free_partition(p);
  }
  return list;
}

int write_part_humax(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }

// Used entries are numbered in list order from 1.
list_part *init_part_order_humax(const disk *, list_part *list) {
  unsigned n = 1;
  for (list_part *e = list; e != nullptr; e = e->next)
    e->part->order = e->part->status == STATUS_DELETED ? 255 : n++;
  return list;
}

} // namespace

const arch_ops arch_humax = {
    "Humax",
    "partition_humax",
    "                P=Primary  D=Deleted",
    read_part_humax,
    write_part_humax,
    init_part_order_humax,
    nullptr, // geometry
    nullptr, // check_part: the reader makes no file-system check
    nullptr, // boot code
    toggle_deleted_primary,
    toggle_deleted_primary,
    test_structure_no_overlap,
    type_code_humax,
    nullptr, // set type code
    init_structure_primary,
    nullptr, // erase
    type_name_humax,
    nullptr, // is known
};
