// QuickTime movies and the ISO media family (MP4, 3GP, 3G2, JPEG 2000).
#include "carve/formats/format_list.h"

void register_mov(format_stats_t *stats) { (void)stats; }

const format_descriptor_t format_mov = {.extension = "mov",
                                        .description = "mov/mp4/3gp/3g2/jp2",
                                        .register_checks = register_mov};
