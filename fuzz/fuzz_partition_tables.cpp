// The partition-table readers: autodetection on the input disk, then every table type's reader
// directly, with the lines and descriptions of what each one found and the table operations that
// work on a list already read. The first byte holds options: bit 0 a 4096-byte sector, bit 1 the
// verbose readers; the rest is the disk.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "partition/partition.h"
#include "volume_input.h"

namespace {

const arch_ops *const tables[] = {&arch_none, &arch_i386, &arch_gpt, &arch_humax, &arch_mac, &arch_sun, &arch_xbox};

// Touches every text a partition gives out, so an unterminated field shows up here.
size_t describe(const partition *p, disk *d) {
  char line[200];
  size_t sum = std::strlen(partition_line(p, d, line));
  sum += partition_text(p, d).size();
  if (const arch_ops *a = p->arch) {
    if (a->type_name != nullptr)
      if (const char *name = a->type_name(p))
        sum += std::strlen(name);
    if (a->is_known != nullptr)
      sum += (size_t)a->is_known(p);
    if (a->type_code != nullptr)
      sum += a->type_code(p);
  }
  if (const char *kind = upart_type_name(p->upart_type))
    sum += std::strlen(kind);
  return sum + std::strlen(p->fsname) + std::strlen(p->part_label) + std::strlen(p->info);
}

void read_with(disk *d, const arch_ops *a, int verbose) {
  d->arch = a;
  if (a->read == nullptr)
    return;
  list_part *list = a->read(d, verbose, 0);
  size_t sum = 0;
  for (list_part *e = list; e != nullptr; e = e->next) {
    sum += describe(e->part, d);
    log_partition(e->part, d);
  }
  if (list != nullptr) {
    if (a->test_structure != nullptr)
      a->test_structure(list);
    if (a->init_structure != nullptr)
      a->init_structure(d, list, verbose);
    if (a->init_part_order != nullptr)
      list = a->init_part_order(d, list);
    for (list_part *e = list; e != nullptr; e = e->next) {
      if (a->next_status != nullptr)
        a->next_status(d, e->part);
      if (a->prev_status != nullptr)
        a->prev_status(d, e->part);
      sum += describe(e->part, d);
    }
  }
  free_partition_list(list, 1);
  (void)sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > FUZZ_MAX_INPUT)
    return 0;
  fuzz_quiet_log();
  const uint32_t sector_size = (data[0] & 1) ? 4096 : 512;
  const int verbose = (data[0] & 2) ? 1 : 0;
  disk *d = fuzz_disk_over(data + 1, size - 1, 0, sector_size);

  detect_table_type(d);
  set_position_unit(d);
  disk_list one = {d, nullptr, nullptr};
  d->geometry_autodetect = 1;
  update_geometry(&one);

  for (const arch_ops *a : tables)
    read_with(d, a, verbose);

  // The lines the readers left for a listing.
  char line[MSG_BUFFER_LINE_MAX + 1];
  for (unsigned i = 0; i < msg_buffer_count(); i++)
    msg_buffer_line(i, line);
  msg_buffer_flush();
  msg_buffer_reset();
  fuzz_disk_close(d);
  return 0;
}
