// PDF documents (and Illustrator files, which are PDF inside).
//
// A linearized PDF names its own length (/L in the linearization dictionary near its start).
// Others end at their last "%%EOF" line: a writer that updates a PDF appends new objects, a new
// cross-reference section and a new "%%EOF" after the old one, so a "%%EOF" line ends the file only
// when nothing of the PDF follows it.
#include <cstring>

#include "carve/formats/byte_search.h"
#include "carve/formats/format_list.h"

namespace {

void register_pdf(format_stats_t *stats);

} // namespace

const format_descriptor_t format_pdf = {.extension = "pdf",
                                        .description = "Portable Document Format, Adobe Illustrator",
                                        .register_checks = register_pdf};

namespace {

constexpr unsigned linearization_window = 512; // where the linearization dictionary must begin

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }
bool is_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f'; }

// The file length a linearization dictionary states ("<< /Linearized 1 /L 54897 ..."), 0 when
// there is none.
uint64_t linearized_length(const uint8_t *buffer, unsigned buffer_size) {
  const unsigned limit = buffer_size < linearization_window ? buffer_size : linearization_window;
  const long at = find_bytes(buffer, limit, "Linearized", 10);
  if (at < 0)
    return 0;
  for (unsigned i = (unsigned)at + 10; i < limit && buffer[i] != '>'; i++) {
    if (buffer[i] != '/' || i + 1 >= limit || buffer[i + 1] != 'L')
      continue;
    unsigned j = i + 2;
    while (j < limit && (buffer[j] == '\t' || buffer[j] == '\n' || buffer[j] == '\r' || buffer[j] == ' '))
      j++;
    uint64_t v = 0;
    for (unsigned digits = 0; j < limit && is_digit(buffer[j]) && digits < 19; j++, digits++)
      v = v * 10 + (uint64_t)(buffer[j] - '0');
    return v;
  }
  return 0;
}

enum follow_result { NOTHING_FOLLOWS, PDF_FOLLOWS, UNDECIDED };

// Whether the PDF goes on at buffer[pos] after a "%%EOF" line: an incremental update begins with
// an object ("12 0 obj"), a cross-reference section or trailer, or a comment. Zeros, other bytes
// and the start of another PDF end it. *resume is where to look again when the buffer ends before
// it can tell.
follow_result what_follows(const uint8_t *buffer, unsigned buffer_size, unsigned pos, unsigned *resume) {
  unsigned j = pos;
  while (j < buffer_size && is_space(buffer[j]))
    j++;
  *resume = j;
  if (j == buffer_size)
    return UNDECIDED;
  const uint8_t *t = buffer + j;
  const unsigned left = buffer_size - j;
  if (is_digit(t[0])) {
    // "N G obj": object number, generation, keyword.
    unsigned k = 0;
    for (int field = 0; field < 2; field++) {
      const unsigned start = k;
      while (k < left && is_digit(t[k]) && k - start < 10)
        k++;
      if (k == left)
        return UNDECIDED;
      if (k == start || !is_space(t[k]))
        return NOTHING_FOLLOWS;
      const unsigned spaces = k;
      while (k < left && is_space(t[k]) && k - spaces < 16)
        k++;
      if (k == left)
        return UNDECIDED;
    }
    if (left - k < 3)
      return std::memcmp(t + k, "obj", left - k) == 0 ? UNDECIDED : NOTHING_FOLLOWS;
    return std::memcmp(t + k, "obj", 3) == 0 ? PDF_FOLLOWS : NOTHING_FOLLOWS;
  }
  if (t[0] == '%') {
    if (left < 5)
      return std::memcmp(t, "%PDF-", left) == 0 ? UNDECIDED : PDF_FOLLOWS;
    return std::memcmp(t, "%PDF-", 5) == 0 ? NOTHING_FOLLOWS : PDF_FOLLOWS;
  }
  static const char *const keywords[] = {"xref", "trailer", "startxref", "endstream", "endobj"};
  for (const char *kw : keywords) {
    const unsigned n = (unsigned)std::strlen(kw);
    if (left < n) {
      if (std::memcmp(t, kw, left) == 0)
        return UNDECIDED;
    } else if (std::memcmp(t, kw, n) == 0) {
      return PDF_FOLLOWS;
    }
  }
  return NOTHING_FOLLOWS;
}

// Phases of the end search.
enum : uint32_t { SCANNING = 0, DECIDING = 1 };

// Looks for the PDF's end in the newest block. state.cursor is the file offset where the search
// goes on (the bytes before it were seen), state.mark the end of the latest "%%EOF" line.
int data_check_pdf_end(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  handler_state_t &st = record->state;
  const unsigned half = buffer_size / 2;
  // File offset of buffer[0]; before the file's first block the buffer holds other data.
  const int64_t base = (int64_t)record->size - (int64_t)half;
  const unsigned first = record->size == 0 ? half : 0;
  auto index_of = [&](uint64_t offset) {
    const int64_t i = (int64_t)offset - base;
    return i < (int64_t)first ? first : (unsigned)i;
  };
  auto offset_of = [&](unsigned i) { return (uint64_t)(base + (int64_t)i); };

  unsigned i = index_of(st.cursor);
  if (st.phase == DECIDING) {
    unsigned resume;
    switch (what_follows(buffer, buffer_size, i, &resume)) {
    case NOTHING_FOLLOWS:
      record->expected_size = st.mark;
      return DATA_STOP;
    case UNDECIDED:
      st.cursor = offset_of(resume);
      return DATA_CONTINUE;
    default:
      st.phase = SCANNING;
      break;
    }
  }
  for (;;) {
    const long found = i + 5 <= buffer_size ? find_bytes(buffer + i, buffer_size - i, "%%EOF", 5) : -1;
    if (found < 0) {
      // A "%%EOF" cut by the end of the block is met again on the next call.
      const unsigned next = buffer_size - 4 > i ? buffer_size - 4 : i;
      st.cursor = offset_of(next);
      return DATA_CONTINUE;
    }
    const unsigned p = i + (unsigned)found;
    // The end of the line: trailing blanks and the line end (\r\n, \n or \r).
    unsigned e = p + 5;
    while (e < buffer_size && (buffer[e] == ' ' || buffer[e] == '\t'))
      e++;
    if (e == buffer_size || (buffer[e] == '\r' && e + 1 == buffer_size)) {
      st.cursor = offset_of(p);
      return DATA_CONTINUE;
    }
    if (buffer[e] == '\r')
      e += buffer[e + 1] == '\n' ? 2 : 1;
    else if (buffer[e] == '\n')
      e++;
    st.mark = offset_of(e);
    unsigned resume;
    switch (what_follows(buffer, buffer_size, e, &resume)) {
    case NOTHING_FOLLOWS:
      record->expected_size = st.mark;
      return DATA_STOP;
    case UNDECIDED:
      st.phase = DECIDING;
      st.cursor = offset_of(resume);
      return DATA_CONTINUE;
    default:
      i = resume;
      break;
    }
  }
}

int header_check_pdf(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer[6] < 0x20 || buffer[6] > 0x7E)
    return 0;
  const bool illustrator = find_bytes(buffer, buffer_size, "<</Illustrator ", 15) >= 0;
  reset_carve_record(new_record);
  new_record->extension = illustrator ? "ai" : "pdf";
  const uint64_t length = linearized_length(buffer, buffer_size);
  if (length != 0) {
    new_record->expected_size = length;
    new_record->data_check = data_check_size;
  } else {
    new_record->data_check = data_check_pdf_end;
  }
  return 1;
}

void register_pdf(format_stats_t *stats) { add_header_check(0, "%PDF-1", 6, header_check_pdf, stats); }

} // namespace
