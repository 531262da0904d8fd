// QuickTime movies and the ISO media family (MP4, 3GP, 3G2, JPEG 2000): the header check that
// recognises a movie by its top-level atoms and the data check that walks them.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

void register_mov(format_stats_t *stats);
int header_check_mov(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record);
// Top-level atom walk. The file offset of the next atom is kept in expected_size, which is also the
// candidate's length: the end of the last valid atom.
int data_check_mov(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
