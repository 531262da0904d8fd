// Flow Cytometry Standard 3.0 data files.
//
// The 58-byte header: "FCS3.0", four spaces, then six offsets written as right-aligned decimal
// text in 8 characters each: start and end (inclusive) of the TEXT, DATA and ANALYSIS segments.
// The TEXT segment opens with its delimiter character and holds keyword/value pairs separated by
// it. A segment the header does not locate has the offsets 0 and 0: a DATA segment too large for 8
// digits is located by the $BEGINDATA and $ENDDATA keywords of the TEXT segment only.
// The file ends after the last segment, with an optional 8-character checksum in ASCII.
#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"

namespace {

constexpr unsigned kChecksum = 8;

// An offset field: spaces, then at least one digit up to the eighth character. -1 when malformed.
int64_t offset_field(const uint8_t *field) {
  unsigned i = 0;
  while (i < 8 && field[i] == ' ')
    i++;
  if (i == 8)
    return -1;
  int64_t v = 0;
  for (; i < 8; i++) {
    if (field[i] < '0' || field[i] > '9')
      return -1;
    v = v * 10 + (field[i] - '0');
  }
  return v;
}

bool checksum_text(const uint8_t *p) {
  for (unsigned i = 0; i < kChecksum; i++) {
    const uint8_t c = p[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')))
      return false;
  }
  return true;
}

// Adds the checksum when the 8 bytes after the last segment are hexadecimal text. cursor is the end
// of the last segment; the check is installed when a block holds at least 8 bytes.
int data_check_fcs(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t cursor = record->state.cursor;
  if (cursor + kChecksum > record->size + half)
    return DATA_CONTINUE;
  // With blocks of at least 8 bytes the checksum lies within the two blocks of the buffer.
  record->expected_size = cursor + (checksum_text(buffer + half + cursor - record->size) ? kChecksum : 0);
  return DATA_STOP;
}

char upper(uint8_t c) { return (char)(c >= 'a' && c <= 'z' ? c - 32 : c); }

// The value of a numeric keyword (upper case, with its "$") in the TEXT segment p[0, n), which
// starts with its delimiter; -1 when it is not there or not a number. Keyword names are matched
// without regard to case.
int64_t keyword_value(const uint8_t *p, size_t n, const char *keyword) {
  const uint8_t delimiter = p[0];
  const size_t k = std::strlen(keyword);
  for (size_t i = 0; i + k + 2 < n; i++) {
    if (p[i] != delimiter)
      continue;
    size_t j = 0;
    while (j < k && upper(p[i + 1 + j]) == keyword[j])
      j++;
    if (j < k || p[i + 1 + k] != delimiter)
      continue;
    size_t v = i + 2 + k;
    while (v < n && p[v] == ' ')
      v++;
    int64_t value = 0;
    unsigned digits = 0;
    for (; v < n && p[v] >= '0' && p[v] <= '9' && digits < 19; v++, digits++)
      value = value * 10 + (p[v] - '0');
    while (v < n && p[v] == ' ')
      v++;
    return digits > 0 && v < n && p[v] == delimiter ? value : -1;
  }
  return -1;
}

int header_check_fcs(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer[6] != ' ' || buffer[7] != ' ' || buffer[8] != ' ' || buffer[9] != ' ')
    return 0;
  int64_t offsets[6];
  for (unsigned i = 0; i < 6; i++) {
    offsets[i] = offset_field(buffer + 10 + 8 * i);
    if (offsets[i] < 0)
      return 0;
  }
  // The TEXT segment is always there, after the header; it starts with its delimiter.
  if (offsets[0] < 58 || offsets[1] <= offsets[0])
    return 0;
  if ((uint64_t)offsets[0] < buffer_size) {
    const uint8_t delimiter = buffer[offsets[0]];
    if (delimiter == 0 || delimiter == ' ' || (delimiter >= '0' && delimiter <= '9') ||
        (delimiter >= 'A' && delimiter <= 'Z') || (delimiter >= 'a' && delimiter <= 'z') || delimiter == '$')
      return 0;
  }
  int64_t end = offsets[1];
  for (unsigned s = 1; s < 3; s++) {
    const int64_t start = offsets[2 * s];
    const int64_t last = offsets[2 * s + 1];
    if (start == 0 && last == 0)
      continue;
    if (start < 58 || last < start)
      return 0;
    if (last > end)
      end = last;
  }
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = "fcs";
  if (offsets[2] == 0 && offsets[3] == 0) {
    // The DATA segment lies beyond what the header's 8 digits can locate: take its end from the
    // TEXT segment when that is in the buffer, else leave the length unknown.
    if ((uint64_t)offsets[1] >= buffer_size)
      return 1;
    const uint8_t *text = buffer + offsets[0];
    const size_t text_size = (size_t)(offsets[1] - offsets[0] + 1);
    const int64_t begin_data = keyword_value(text, text_size, "$BEGINDATA");
    const int64_t end_data = keyword_value(text, text_size, "$ENDDATA");
    if (begin_data <= offsets[1] || end_data < begin_data)
      return 1;
    if (end_data > end)
      end = end_data;
  }
  const uint64_t segments_end = (uint64_t)end + 1;
  new_record->expected_size = segments_end;
  if (segments_end + kChecksum <= buffer_size) {
    if (checksum_text(buffer + segments_end))
      new_record->expected_size += kChecksum;
    new_record->data_check = data_check_size;
  } else if (blocksize >= kChecksum) {
    new_record->state.cursor = segments_end;
    new_record->data_check = data_check_fcs;
  } else {
    new_record->data_check = data_check_size;
  }
  return 1;
}

void register_fcs(format_stats_t *stats) {
  static const uint8_t signature[] = {'F', 'C', 'S', '3', '.', '0'};
  add_header_check(0, signature, sizeof(signature), header_check_fcs, stats);
}

} // namespace

const format_descriptor_t format_fcs = {
    .extension = "fcs",
    .description = "Flow Cytometry Standard",
    .register_checks = register_fcs};
