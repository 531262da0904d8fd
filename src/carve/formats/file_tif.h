// The IFD walk shared by the TIFF-based members (TIFF and the raw formats built on it).
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

// Data check that walks the IFD chain of a TIFF-like file from the IFD at state.cursor (set by the
// header check, with state.phase 1 for big-endian files, 0 for little-endian), the sub-IFDs, the
// Exif, GPS and interoperability IFDs, and ends the candidate at the furthest byte any IFD, tag
// value, strip, tile or embedded JPEG reaches. A pointer back before the data already passed, or a
// malformed directory, ends the walk and leaves the candidate without an exact length.
int data_check_tiff_walk(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);

// Plausible IFD at offset of a TIFF-like file held in buffer (size bytes): a non-zero entry count
// of at most 1000 and known field types in its first entries (those inside the buffer). True also
// when the IFD lies beyond the buffer.
bool tiff_ifd_plausible(const uint8_t *buffer, uint64_t size, uint64_t offset, bool big_endian);
