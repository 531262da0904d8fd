// The "EFI GPT" table type. Reading this table is not built yet: the read finds nothing, so
// autodetection passes over it.
#include "partition/partition.h"

namespace {

list_part *read_gpt(disk *, int, int) { return nullptr; }
int write_gpt(disk *, const list_part *, int ro, int) { return ro ? 0 : -1; }
list_part *order_gpt(const disk *, list_part *list) { return list; }

} // namespace

const arch_ops arch_gpt = {
    "EFI GPT", "partition_gpt", "                P=Primary  D=Deleted", read_gpt, write_gpt, order_gpt, nullptr, nullptr, nullptr,
    toggle_deleted_primary, toggle_deleted_primary, test_structure_no_overlap, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
};
