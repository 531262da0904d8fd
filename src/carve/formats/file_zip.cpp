// ZIP archives and the documents stored in them (OpenDocument, Office Open XML, ...).
#include "carve/formats/format_list.h"

void register_zip(format_stats_t *stats) { (void)stats; }

const format_descriptor_t format_zip = {.extension = "zip",
                                        .description = "zip archive including OpenOffice and MSOffice 2007",
                                        .register_checks = register_zip};
