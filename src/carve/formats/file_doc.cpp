// OLE2 compound documents: the older office documents and many application formats.
#include "carve/formats/format_list.h"

void register_doc(format_stats_t *stats) { (void)stats; }

const format_descriptor_t format_doc = {
    .extension = "doc",
    .description = "Microsoft Office Document (doc/xls/ppt/vsd/...), 3ds Max, MetaStock, Wilcom ES",
    .register_checks = register_doc};
