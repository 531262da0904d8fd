// Unigraphics/NX template files: drawing forms ("#UGC:2 DWGFORM") and manufacturing assemblies
// ("#UGC:2 MFG_ASSEM").
//
// The file starts with a text line naming its kind; the part data after it does not record the
// file's length, so the candidate runs to the next header.
#include "carve/formats/format_list.h"

namespace {

void register_frm(format_stats_t *stats);
void register_mfg(format_stats_t *stats);

} // namespace

const format_descriptor_t format_frm = {
    .extension = "frm", .description = "Unigraphics/NX drawing form", .register_checks = register_frm};
const format_descriptor_t format_mfg = {
    .extension = "mfg", .description = "Unigraphics/NX manufacturing assembly", .register_checks = register_mfg};

namespace {

int header_check_frm(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "frm";
  return 1;
}

int header_check_mfg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)buffer;
  (void)buffer_size;
  (void)safe_header_only;
  (void)current;
  reset_carve_record(new_record);
  new_record->extension = "mfg";
  return 1;
}

void register_frm(format_stats_t *stats) { add_header_check(0, "#UGC:2 DWGFORM", 14, header_check_frm, stats); }
void register_mfg(format_stats_t *stats) { add_header_check(0, "#UGC:2 MFG_ASSEM", 16, header_check_mfg, stats); }

} // namespace
