// The "XBox" table type. Reading this table is not built yet: the read finds nothing, so
// autodetection passes over it.
#include "partition/partition.h"

namespace {

list_part *read_xbox(disk *, int, int) { return nullptr; }
int write_xbox(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }
list_part *order_xbox(const disk *, list_part *list) { return list; }

} // namespace

const arch_ops arch_xbox = {
    "XBox", "partition_xbox", "                P=Primary  D=Deleted", read_xbox, write_xbox, order_xbox, nullptr, nullptr, nullptr,
    toggle_deleted_primary, toggle_deleted_primary, test_structure_no_overlap, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
