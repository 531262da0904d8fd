// PDF documents (and Illustrator files, which are PDF inside).
#include "carve/formats/format_list.h"

void register_pdf(format_stats_t *stats) { (void)stats; }

const format_descriptor_t format_pdf = {.extension = "pdf",
                                        .description = "Portable Document Format, Adobe Illustrator",
                                        .register_checks = register_pdf};
