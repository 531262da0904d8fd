// The "None" table type: the whole disk is one partition.
#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "partition/partition.h"

namespace {

list_part *read_none(disk *d, int, int) {
  partition *p = new_partition(&arch_none);
  p->part_offset = 0;
  p->part_size = d->disk_size;
  p->order = 255;
  p->status = STATUS_PRIM;
  msg_buffer_reset();
  char line[200];
  msg_buffer_add("%s\n", partition_line(p, d, line));
  return insert_partition(nullptr, p, 0, nullptr);
}

int write_none(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }
list_part *order_none(const disk *, list_part *list) { return list; }

int geometry_none(const uint8_t *b, int, disk_geometry *g) {
  const unsigned spt = read_le16(b, 24), heads = read_le16(b, 26), bps = read_le16(b, 11);
  if (b[510] == 0x55 && b[511] == 0xAA && spt >= 1 && spt <= 63 && heads >= 1 && heads <= 255 && bps != 0 &&
      bps % 512 == 0) {
    g->sectors = spt;
    g->heads = heads;
    g->bytes_per_sector = bps;
  }
  return 0;
}

int check_none(disk *, int, partition *, int) { return 1; }
void status_none(const disk *, partition *) {}
int structure_none(const list_part *) { return 0; }
unsigned code_none(const partition *p) { return (unsigned)p->upart_type; }
int set_code_none(partition *p, unsigned code) {
  p->upart_type = (int)code;
  return 0;
}
void init_structure_none(const disk *, list_part *list, int) {
  for (list_part *e = list; e != nullptr; e = e->next)
    e->part->status = STATUS_PRIM;
}
const char *name_none(const partition *p) { return upart_type_name(p->upart_type); }
int known_none(const partition *) { return 1; }

} // namespace

const arch_ops arch_none = {
    "None", "partition_none", nullptr, read_none, write_none, order_none, geometry_none, check_none, nullptr,
    status_none, status_none, structure_none, code_none, set_code_none, init_structure_none, nullptr, name_none,
    known_none,
};
