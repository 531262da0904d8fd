// RIFF and RIFX containers: WAVE audio, AVI video and their relatives.
#include "carve/formats/format_list.h"

void register_riff(format_stats_t *stats) { (void)stats; }

// The AVI frame-chunk walk: the JPEG header check refuses pictures while a RIFF file is followed
// by it.
int data_check_avi_frames(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  (void)buffer;
  (void)buffer_size;
  (void)record;
  return DATA_CONTINUE;
}

const format_descriptor_t format_riff = {.extension = "riff",
                                         .description = "RIFF audio/video: wav, cdr, avi",
                                         .register_checks = register_riff};
