// Projects and songs of the Logic sequencer.
//
// Both kinds start with a fixed record header: a project with AB C0 47 13 05 17 00 15 00 04 00 24,
// a song with the same magic in the other byte order and its own version and record words. The
// data after it carry no total length the carver could use, so the candidate runs to the next file.
#include "carve/formats/format_list.h"

static void register_logic(format_stats_t *stats);
static void register_lso(format_stats_t *stats);

const format_descriptor_t format_logic = {
    .extension = "logic", .description = "Apple Logic project", .register_checks = register_logic};
const format_descriptor_t format_lso = {
    .extension = "lso", .description = "Logic song", .register_checks = register_lso};

namespace {

const uint8_t logic_magic[12] = {0xAB, 0xC0, 0x47, 0x13, 0x05, 0x17, 0x00, 0x15, 0x00, 0x04, 0x00, 0x24};
const uint8_t lso_magic[14] = {0x13, 0x47, 0xC0, 0xAB, 0x17, 0x05, 0x15, 0x00, 0x03, 0x00, 0x24, 0x00, 0x24, 0x00};

int header_check_logic(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                       const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "logic";
  return 1;
}

int header_check_lso(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "lso";
  return 1;
}

} // namespace

static void register_logic(format_stats_t *stats) {
  add_header_check(0, logic_magic, sizeof(logic_magic), header_check_logic, stats);
}

static void register_lso(format_stats_t *stats) {
  add_header_check(0, lso_magic, sizeof(lso_magic), header_check_lso, stats);
}
