// SQL Server database files: data (.mdf) and transaction log (.ldf).
//
// Both start with their file header page, an 8 KiB page whose 96-byte page header gives the header
// version 1, the page type 15 (file header) and level 0, no previous or next page, the page's own
// number 0 (32-bit little-endian at 32) and the number of the file in its database (16-bit at 36):
// 1 for the primary data file, 2 for the first log file. The file's size in pages is not in the
// page header, so the candidate runs to the next header.
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

namespace {

void register_ldf(format_stats_t *stats);
void register_mdf(format_stats_t *stats);

} // namespace

const format_descriptor_t format_ldf = {
    .extension = "ldf", .description = "Microsoft SQL Server log", .register_checks = register_ldf};
const format_descriptor_t format_mdf = {
    .extension = "mdf", .description = "Microsoft SQL Server database", .register_checks = register_mdf};

namespace {

constexpr unsigned page_size = 8192;
constexpr unsigned page_header = 96;
constexpr uint16_t primary_data_file = 1;
constexpr uint16_t first_log_file = 2;

// The number of the file whose header page is at p; 0 when p is not a file header page.
uint16_t file_header_page(const uint8_t *p) {
  // Previous page (8-13), next page (16-21) and this page's number (32-35) all zero.
  for (unsigned i = 8; i < 14; i++)
    if (p[i] != 0 || p[i + 8] != 0)
      return 0;
  if (read_le32(p, 32) != 0)
    return 0;
  const uint16_t free_count = read_le16(p, 28);
  const uint16_t free_data = read_le16(p, 30);
  if (free_count > page_size - page_header || free_data < page_header || free_data > page_size)
    return 0;
  return read_le16(p, 36);
}

int header_check_ldf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < page_size || file_header_page(buffer) != first_log_file)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "ldf";
  new_record->min_size = page_size;
  return 1;
}

int header_check_mdf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < page_size || file_header_page(buffer) != primary_data_file)
    return 0;
  reset_carve_record(new_record);
  new_record->extension = "mdf";
  new_record->min_size = page_size;
  return 1;
}

const uint8_t sig_file_header_page[4] = {0x01, 0x0F, 0x00, 0x00};

void register_ldf(format_stats_t *stats) { add_header_check(0, sig_file_header_page, 4, header_check_ldf, stats); }
void register_mdf(format_stats_t *stats) { add_header_check(0, sig_file_header_page, 4, header_check_mdf, stats); }

} // namespace
