// MPEG audio (MP3): the header checks for an ID3v2 tag and for a run of frames, and the data checks
// that walk the frames and the tags around them.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

void register_mp3(format_stats_t *stats);
int header_check_id3(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record);
int header_check_mp3(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record);
// Skips the zero bytes that pad an ID3v2 tag, then hands over to the frame walk.
int data_check_id3(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
// Walks frames and ID3v1, APE, Lyrics3 and MusicMatch tags. expected_size is the walk's cursor and
// the candidate's length: the end of the last frame or tag it knows.
int data_check_mp3(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);

// Length in bytes of the MPEG audio frame whose 3-byte header is at p; 0 when the header is not
// valid (reserved version or layer, Layer I, free-format or bad bitrate, reserved sample rate).
unsigned mpeg_frame_length(const uint8_t *p);
