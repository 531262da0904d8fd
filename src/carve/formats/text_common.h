// What the text handlers share: which bytes count as text, how a text character is decoded from
// UTF-8 or the Windows Western code page, and the data checks that end a text candidate where its
// text stops.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

// The printable characters of the Windows Western code page that ordinary text uses, plus
// backspace, tab, line feed and carriage return.
struct text_char_set {
  bool has[256];
};
extern const text_char_set text_chars;
inline bool is_text_char(uint8_t c) { return text_chars.has[c]; }

// Decodes the character at p (avail > 0 bytes readable) for the content tests of a header check.
// A text character stands for itself (letters lower-cased); a two- or three-byte UTF-8 sequence
// of a Latin or typographic character stands for its Windows Western value (the right quote for
// an apostrophe, a no-break space for a space). Returns the decoded byte and sets *used to the
// number of input bytes, or -1 when the character is not text.
int decode_text_char(const uint8_t *p, unsigned avail, unsigned *used);

// Number of bytes from the start of p[0..n) that are text. Characters above the Latin range
// written in well-formed UTF-8 count as text; a sequence cut by the end of the range counts when
// open_end is set (the next block continues it).
unsigned text_run_length(const uint8_t *p, unsigned n, bool open_end);

// Ends the candidate after its last text character, or at the end of the previous block when
// fewer than 10 text bytes begin the newest block.
int data_check_text(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
// As data_check_text, but an HTML page ends after its "</html>" (and the line end right after it).
int data_check_html(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
// Hexadecimal text: ends at the first byte that is not 0-9, A-F, a space or a line feed.
int data_check_hex_text(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);

// Case-insensitive comparison of n bytes of p with the lower-case ASCII text s.
bool equal_ignore_case(const uint8_t *p, const char *s, unsigned n);
