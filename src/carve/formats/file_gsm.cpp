// Raw GSM 06.10 full-rate speech.
//
// A raw GSM file is a run of 33-byte frames, each starting with the 4-bit signature D; nothing else
// in a frame is fixed. A single byte D0-DF at a block start says little, so the header check wants
// the whole run of frames it can see in the buffer, not all alike; the walk ends the file at the
// first frame without the signature.
#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"

static void register_gsm(format_stats_t *stats);

const format_descriptor_t format_gsm = {.extension = "gsm",
                                        .description = "Group Speciale Mobile GSM 06.10",
                                        .enabled_by_default = 0,
                                        .register_checks = register_gsm};

namespace {

constexpr unsigned frame_size = 33;
// Frames the header check requires: 64 frames, 2112 bytes.
constexpr unsigned frames_checked = 64;

const uint8_t gsm_magic[16] = {0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7,
                               0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD, 0xDE, 0xDF};

bool frame_start(uint8_t b) { return (b & 0xF0) == 0xD0; }

// Frame walk. expected_size: the next frame.
int data_check_gsm(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const data_window w{buffer, buffer_size / 2u, r->size};
  if (!w.holds(r->expected_size))
    return DATA_CONTINUE;
  while (r->expected_size < w.end()) {
    if (!frame_start(*w.at(r->expected_size)))
      return DATA_STOP;
    r->expected_size += frame_size;
  }
  return DATA_CONTINUE;
}

int header_check_gsm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  // The frames of the file being carved fall on block starts every 33 blocks.
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_gsm)
    return 0;
  if (buffer_size < frames_checked * frame_size)
    return 0;
  bool alike = true;
  for (unsigned k = 1; k < frames_checked; k++) {
    const uint8_t *f = buffer + k * frame_size;
    if (!frame_start(f[0]))
      return 0;
    for (unsigned i = 0; alike && i < frame_size; i++)
      alike = f[i] == buffer[i];
  }
  // A filler pattern of 33 bytes repeated is not speech.
  if (alike)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "gsm";
  new_record->expected_size = frames_checked * frame_size;
  new_record->data_check = data_check_gsm;
  return 1;
}

} // namespace

static void register_gsm(format_stats_t *stats) {
  for (unsigned i = 0; i < sizeof(gsm_magic); i++)
    add_header_check(0, gsm_magic + i, 1, header_check_gsm, stats);
}
