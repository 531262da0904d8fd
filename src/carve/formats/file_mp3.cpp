// MPEG audio (MP3) with its ID3, APE, Lyrics3 and MusicMatch tags.
#include "carve/formats/format_list.h"

void register_mp3(format_stats_t *stats) { (void)stats; }

const format_descriptor_t format_mp3 = {.extension = "mp3",
                                        .description = "MP3 audio (MPEG ADTS, layer III, v1)",
                                        .register_checks = register_mp3};
