// PostScript documents that follow the document structuring conventions.
//
// The first line is "%!PS-Adobe-" and the conventions' version ("3.0"), for an encapsulated
// picture followed by " EPSF-" and its version. The document ends with a "%%EOF" comment line;
// documents embedded between "%%BeginDocument" and "%%EndDocument" lines carry their own, which
// do not end the outer one.
#include <cstring>

#include "carve/format_registry.h"
#include "carve/formats/format_list.h"

namespace {

// The longest comment the scan looks for, plus the line break before it and two after "%%EOF".
constexpr unsigned longest_token = 16 + 2;

bool line_break(uint8_t c) { return c == '\n' || c == '\r'; }

// state.value[0]: the depth of embedded documents. Comments are matched at line starts; each is
// taken in the one call where it ends (counting two bytes of look-ahead) in the newest block.
int data_check_ps(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &s = record->state;
  const unsigned half = buffer_size / 2;
  const unsigned from = record->size == 0 ? half : half - longest_token;
  for (unsigned i = from; i + 1 < buffer_size; i++) {
    const uint8_t *hit = static_cast<const uint8_t *>(std::memchr(buffer + i, '%', buffer_size - 1 - i));
    if (hit == nullptr)
      break;
    i = (unsigned)(hit - buffer);
    if (i == 0 || !line_break(buffer[i - 1]) || buffer[i + 1] != '%')
      continue;
    const unsigned left = buffer_size - i;
    auto token = [&](const char *text, unsigned *end) {
      const unsigned n = (unsigned)std::strlen(text);
      if (n > left || std::memcmp(buffer + i, text, n) != 0)
        return false;
      *end = i + n;
      return true;
    };
    unsigned end;
    if (token("%%BeginDocument", &end)) {
      if (end + 2 > half && end + 2 <= buffer_size)
        s.value[0]++;
    } else if (token("%%EndDocument", &end)) {
      if (end + 2 > half && end + 2 <= buffer_size && s.value[0] > 0)
        s.value[0]--;
    } else if (token("%%EOF", &end)) {
      if (end + 2 <= half || end + 2 > buffer_size || s.value[0] != 0)
        continue;
      if (buffer[end] == '\r' && buffer[end + 1] == '\n')
        end += 2;
      else if (line_break(buffer[end]))
        end += 1;
      record->expected_size = record->size + end - half;
      return DATA_STOP;
    }
  }
  return DATA_CONTINUE;
}

int header_check_ps(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                    const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  (void)buffer_size;
  // The conventions' version: a digit, a dot, a digit.
  if (buffer[11] < '1' || buffer[11] > '9' || buffer[12] != '.' || buffer[13] < '0' || buffer[13] > '9')
    return 0;
  const bool eps = std::memcmp(buffer + 14, " EPSF-", 6) == 0;
  if (!eps && !line_break(buffer[14]) && buffer[14] != ' ')
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = eps ? "eps" : "ps";
  if (blocksize >= 2 * longest_token)
    new_record->data_check = data_check_ps;
  return 1;
}

void register_ps(format_stats_t *stats) { add_header_check(0, "%!PS-Adobe-", 11, header_check_ps, stats); }

} // namespace

const format_descriptor_t format_ps = {
    .extension = "ps", .description = "PostScript document", .register_checks = register_ps};
