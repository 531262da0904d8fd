// The "XBox" table type: the console's fixed layout of five FATX partitions, recognised by the
// "BRFR" signature 1536 bytes into the disk.
#include <cstring>

#include "disk/engine_log.h"
#include "partition/fs_recognise.h"
#include "partition/partition.h"

namespace {

// Turns a fixed table of start offsets into partition records once the header signature matches;
// apart from that, only the disk size shapes the result. read_part_xbox makes each record, runs
// check_part_xbox on it through the arch table and inserts it in the list. The result of that
// check is not used to filter, so a partition with a bad FATX signature is still listed.
constexpr unsigned XBOX_HEADER = 2048;
constexpr unsigned XBOX_SIGNATURE_AT = 1536;
constexpr unsigned XBOX_FATX = 1;

// Byte offsets of the five partitions; each reaches to the next start (the fifth to the disk end).
constexpr uint64_t xbox_starts[] = {0x80000, 0x2EE80000, 0x5DC80000, 0x8CA80000, 0xABE80000};
constexpr unsigned XBOX_PARTITIONS = sizeof(xbox_starts) / sizeof(xbox_starts[0]);

const char *type_name_xbox(const partition *p) {
  switch (p->part_type_xbox) {
  case 0: return "Unknown";
  case XBOX_FATX: return "FATX";
  default: return nullptr;
  }
}

unsigned type_code_xbox(const partition *p) { return p->part_type_xbox; }

int set_type_code_xbox(partition *p, unsigned code) { return set_byte_type_code(&p->part_type_xbox, code); }

int is_part_known_xbox(const partition *p) { return p->part_type_xbox != 0; }

int check_part_xbox(disk *d, int verbose, partition *p, int) {
  // Without a test for the type there is nothing to fail, so the result is 0, the same as for a
  // passed check.
  if (p->part_type_xbox != XBOX_FATX) {
    if (verbose > 0)
      log_msg(LOG_INFO, "check_part_xbox %u type %02X: no test\n", p->order, p->part_type_xbox);
    return 0;
  }
  // Keeps the fields that came from the table, so that whatever check_FATX writes into p cannot
  // replace them.
  const table_entry_fields kept(p);
  const int ret = check_FATX(d, p, verbose);
  kept.restore(p);
  if (ret != 0)
    report_failed_check(p, d, "xbox", p->part_type_xbox, "Invalid FATX signature\n");
  return ret;
}

list_part *read_part_xbox(disk *d, int verbose, int save_header) {
  msg_buffer_reset();
  uint8_t header[XBOX_HEADER];
  if (d->pread(d, header, sizeof(header), 0) != (int)sizeof(header))
    return nullptr;
  if (std::memcmp(header + XBOX_SIGNATURE_AT, "BRFR", 4) != 0) {
    msg_buffer_add("\nBad XBOX partition, invalid signature\n");
    return nullptr;
  }
  list_part *list = nullptr;
  // The starts ascend, so the first one at or past the disk end finishes the loop.
  for (unsigned i = 0; i < XBOX_PARTITIONS && xbox_starts[i] < d->disk_size; i++) {
    // On a disk of 0x60000000 bytes the third partition has no next start within the disk and ends
    // at the disk end: 0x60000000 - 0x5DC80000 = 0x2380000 bytes. The first is 0x2EE80000 -
    // 0x80000 = 0x2EE00000 bytes.
    const uint64_t end = i + 1 < XBOX_PARTITIONS && xbox_starts[i + 1] <= d->disk_size ? xbox_starts[i + 1]
                                                                                         : d->disk_size;
    partition *p = new_partition(&arch_xbox);
    p->order = i + 1;
    p->part_type_xbox = XBOX_FATX;
    p->part_offset = xbox_starts[i];
    p->part_size = end - xbox_starts[i];
    p->status = STATUS_PRIM;
    p->arch->check_part(d, verbose, p, save_header);
    buffer_partition_line(p, d);
    int already = 0;
    list = insert_partition(list, p, 0, &already);
    // A record reported as already present is not needed by the list and is freed here.
    if (already)
      free_partition(p);
  }
  return list;
}

int write_part_xbox(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }
list_part *init_part_order_xbox(const disk *, list_part *list) { return list; }

} // namespace

const arch_ops arch_xbox = {
    "XBox",
    "partition_xbox",
    "                P=Primary  D=Deleted",
    read_part_xbox,
    write_part_xbox,
    init_part_order_xbox,
    nullptr, // geometry
    check_part_xbox,
    nullptr, // boot code
    toggle_deleted_primary,
    toggle_deleted_primary,
    test_structure_no_overlap,
    type_code_xbox,
    set_type_code_xbox,
    init_structure_primary,
    nullptr, // erase
    type_name_xbox,
    is_part_known_xbox,
};
