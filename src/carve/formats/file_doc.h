// OLE2 compound documents: the header check with its directory reader and text search, and the data
// check that reads the file's size from the last sector of its allocation table.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

void register_doc(format_stats_t *stats);
int header_check_doc(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record);
// Reads the last FAT sector when its blocks arrive (position in record->state): DATA_STOP once the
// size, (highest sector in use + 2) << sector shift, is reached; DATA_CONTINUE (and no data check any
// more) when the table cannot be read or does not add up.
int data_check_doc(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
