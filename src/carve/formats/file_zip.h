// ZIP archives and the documents stored in them: the header check with its extension rules and
// refusals, and the data check that walks the archive's records to its exact length.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

void register_zip(format_stats_t *stats);
int header_check_zip(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record);
// Walks local headers, data (and data descriptors), the central directory, the zip64 end record and
// locator and the end record; cursor and step in record->state. DATA_STOP with expected_size at the
// end record's comment end; DATA_CONTINUE (and no data check any more) when the layout is damaged.
int data_check_zip(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
