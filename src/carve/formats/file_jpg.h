// JPEG pictures: the header check with its refusal rules, the segment-walk and entropy-scan data
// checks, the DHT and SOF0 checks and the multi-picture (MPF) index reader.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

void register_jpg(format_stats_t *stats);
int header_check_jpg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record);
// Segment walk; the parser position (next marker's file offset) is kept in expected_size.
int data_check_jpg(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
// Entropy-coded data scan up to the end-of-image marker.
int data_check_jpg_entropy(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);

// Checks of one segment starting (at its FF) at pos of buffer: 0 valid, 1 invalid.
int jpg_check_dht(const uint8_t *buffer, unsigned buffer_size, unsigned pos, unsigned total);
int jpg_check_sof0(const uint8_t *buffer, unsigned buffer_size, unsigned pos);
// Size of a multi-picture file from the MPF index: tiff points at the index's TIFF header, found at
// file offset tiff_offset, with size bytes available. 0 when the index is not usable.
uint64_t jpg_mpf_size(const uint8_t *tiff, uint64_t size, uint64_t tiff_offset, bool little_endian);
