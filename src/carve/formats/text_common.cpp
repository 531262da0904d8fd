// Text characters, their decoding, and the data checks that end text candidates.
#include "carve/formats/text_common.h"

namespace {

constexpr text_char_set make_text_chars() {
  text_char_set s{};
  const int ranges[][2] = {{8, 10},    {13, 13},   {32, 126},  {128, 128}, {130, 141}, {146, 153}, {156, 156},
                           {160, 163}, {167, 169}, {171, 171}, {174, 174}, {176, 176}, {180, 180}, {183, 183},
                           {187, 187}, {192, 192}, {199, 199}, {201, 201}, {214, 215}, {217, 217}, {223, 228},
                           {230, 235}, {237, 239}, {244, 244}, {246, 246}, {248, 252}};
  for (const auto &r : ranges)
    for (int c = r[0]; c <= r[1]; c++)
      s.has[c] = true;
  return s;
}

} // namespace

constinit const text_char_set text_chars = make_text_chars();

namespace {

bool continuation(uint8_t c) { return (c & 0xC0) == 0x80; }

// Length of the UTF-8 sequence that b begins (2 to 4), 0 when b begins none.
unsigned utf8_length(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF)
    return 2;
  if (b >= 0xE0 && b <= 0xEF)
    return 3;
  if (b >= 0xF0 && b <= 0xF4)
    return 4;
  return 0;
}

// Whether c may be the second byte after lead (no overlong forms, no surrogates, nothing past
// U+10FFFF).
bool second_byte_ok(uint8_t lead, uint8_t c) {
  switch (lead) {
  case 0xE0:
    return c >= 0xA0 && c <= 0xBF;
  case 0xED:
    return c >= 0x80 && c <= 0x9F;
  case 0xF0:
    return c >= 0x90 && c <= 0xBF;
  case 0xF4:
    return c >= 0x80 && c <= 0x8F;
  default:
    return continuation(c);
  }
}

// The well-formed UTF-8 sequence at p: its length (and code point), or 0 when p begins none. *cut
// is set when the avail bytes are the well-formed start of a sequence that goes on past them.
unsigned utf8_sequence(const uint8_t *p, unsigned avail, uint32_t *cp, bool *cut) {
  *cut = false;
  const unsigned length = utf8_length(p[0]);
  if (length == 0)
    return 0;
  for (unsigned k = 1; k < length; k++) {
    if (k >= avail) {
      *cut = true;
      return 0;
    }
    if (k == 1 ? !second_byte_ok(p[0], p[1]) : !continuation(p[k]))
      return 0;
  }
  uint32_t v = p[0] & (0x7F >> length);
  for (unsigned k = 1; k < length; k++)
    v = (v << 6) | (p[k] & 0x3F);
  *cp = v;
  return length;
}

// Windows Western value of a code point (a no-break space becomes a space, both single quotes an
// apostrophe), or -1 when it is not a text character.
int windows_western(uint32_t cp) {
  int v;
  if (cp < 0x80)
    v = (int)cp;
  else if (cp < 0xA0)
    return -1;
  else if (cp == 0xA0)
    return ' ';
  else if (cp < 0x100)
    v = (int)cp;
  else {
    switch (cp) {
    case 0x0152: v = 0x8C; break;
    case 0x0153: v = 0x9C; break;
    case 0x0160: v = 0x8A; break;
    case 0x0161: v = 0x9A; break;
    case 0x0178: v = 0x9F; break;
    case 0x017D: v = 0x8E; break;
    case 0x017E: v = 0x9E; break;
    case 0x0192: v = 0x83; break;
    case 0x02C6: v = 0x88; break;
    case 0x02DC: v = 0x98; break;
    case 0x2013: v = 0x96; break;
    case 0x2014: v = 0x97; break;
    case 0x2018:
    case 0x2019: v = 0x27; break;
    case 0x201A: v = 0x82; break;
    case 0x201C: v = 0x93; break;
    case 0x201D: v = 0x94; break;
    case 0x201E: v = 0x84; break;
    case 0x2020: v = 0x86; break;
    case 0x2021: v = 0x87; break;
    case 0x2022: v = 0x95; break;
    case 0x2026: v = 0x85; break;
    case 0x2030: v = 0x89; break;
    case 0x2039: v = 0x8B; break;
    case 0x203A: v = 0x9B; break;
    case 0x20AC: v = 0x80; break;
    case 0x2122: v = 0x99; break;
    default: return -1;
    }
  }
  return text_chars.has[v] ? v : -1;
}

// Bytes at the start of the newest block that finish a UTF-8 sequence begun at the end of the
// previous block (buffer[0..half) is the previous block).
unsigned finished_sequence_bytes(const uint8_t *buffer, unsigned half) {
  for (unsigned back = 1; back <= 3 && back <= half; back++) {
    const uint8_t b = buffer[half - back];
    if (continuation(b))
      continue;
    const unsigned length = utf8_length(b);
    if (length <= back)
      return 0;
    const unsigned owed = length - back;
    for (unsigned k = 0; k < owed; k++)
      if (k >= half || !continuation(buffer[half + k]))
        return 0;
    return owed;
  }
  return 0;
}

} // namespace


int decode_text_char(const uint8_t *p, unsigned avail, unsigned *used) {
  const uint8_t b = p[0];
  if (utf8_length(b) != 0) {
    uint32_t cp = 0;
    bool cut;
    const unsigned length = utf8_sequence(p, avail, &cp, &cut);
    if (length != 0) {
      *used = length;
      return length == 4 ? -1 : windows_western(cp);
    }
  }
  if (!text_chars.has[b])
    return -1;
  *used = 1;
  return b >= 'A' && b <= 'Z' ? b + 32 : b;
}

unsigned text_run_length(const uint8_t *p, unsigned n, bool open_end) {
  unsigned i = 0;
  while (i < n) {
    const uint8_t b = p[i];
    if (b == 0xC0)
      break;
    if (utf8_length(b) != 0) {
      uint32_t cp = 0;
      bool cut;
      const unsigned length = utf8_sequence(p + i, n - i, &cp, &cut);
      if (length != 0) {
        if (cp >= 0x100 || text_chars.has[cp]) {
          i += length;
          continue;
        }
        break;
      }
      if (cut && open_end)
        return n;
    }
    if (!text_chars.has[b])
      break;
    i++;
  }
  return i;
}

int data_check_text(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  const unsigned skip = record->size > 0 ? finished_sequence_bytes(buffer, half) : 0;
  const unsigned n = skip + text_run_length(buffer + half + skip, half - skip, true);
  if (n == half) {
    record->expected_size = record->size + half;
    return DATA_CONTINUE;
  }
  if (n >= 10)
    record->expected_size = record->size + n;
  return DATA_STOP;
}

int data_check_html(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  // "</html>" may straddle the two blocks; before the file's first block there is nothing of it.
  unsigned i = record->size == 0 ? half : (half >= 8 ? half - 8 : 0);
  for (; i + 7 <= buffer_size; i++) {
    if (buffer[i] != '<' || buffer[i + 1] != '/' || !equal_ignore_case(buffer + i + 2, "html>", 5))
      continue;
    unsigned end = i + 7;
    // The line end after it belongs to the page; when it may lie in the next block, decide there
    // (the search then starts 8 bytes back and meets the tag again).
    if (end == buffer_size || (end + 1 == buffer_size && buffer[end] == '\r')) {
      record->expected_size = record->size + half;
      return DATA_CONTINUE;
    }
    if (buffer[end] == '\n')
      end++;
    else if (buffer[end] == '\r' && buffer[end + 1] == '\n')
      end += 2;
    record->expected_size = record->size + end - half;
    return DATA_STOP;
  }
  return data_check_text(buffer, buffer_size, record);
}

int data_check_hex_text(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const unsigned half = buffer_size / 2;
  for (unsigned i = half; i < buffer_size; i++) {
    const uint8_t c = buffer[i];
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ' ' || c == '\n')
      continue;
    record->expected_size = record->size + (i - half);
    return DATA_STOP;
  }
  record->expected_size = record->size + half;
  return DATA_CONTINUE;
}

bool equal_ignore_case(const uint8_t *p, const char *s, unsigned n) {
  for (unsigned i = 0; i < n; i++) {
    uint8_t c = p[i];
    if (c >= 'A' && c <= 'Z')
      c = (uint8_t)(c + 32);
    if (c != (uint8_t)s[i])
      return false;
  }
  return true;
}
