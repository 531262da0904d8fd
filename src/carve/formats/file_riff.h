// RIFF and RIFX containers: the header checks and the two walks that follow a large or oddly
// written AVI file.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

void register_riff(format_stats_t *stats);
int header_check_riff(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record);
int header_check_rifx(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record);
// Walks the "RIFF"..."AVIX" extension chunks that follow the first RIFF chunk of a large AVI. The
// file offset of the next chunk is kept in expected_size, which is also the candidate's length.
int data_check_avix(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
// data_check_avi_frames (format_list.h) walks the "##db" frame chunks that some writers put after
// the RIFF chunk, the same way.
