// The "Intel" table type. Reading this table is not built yet: the read finds nothing, so
// autodetection passes over it.
#include "partition/partition.h"

namespace {

list_part *read_i386(disk *, int, int) { return nullptr; }
int write_i386(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }
list_part *order_i386(const disk *, list_part *list) { return list; }

} // namespace

const arch_ops arch_i386 = {
    "Intel", "partition_i386", "                P=Primary  D=Deleted", read_i386, write_i386, order_i386, nullptr, nullptr, nullptr,
    toggle_deleted_primary, toggle_deleted_primary, test_structure_no_overlap, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
