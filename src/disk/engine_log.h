// Engine log and the message line buffer.
//
// Every engine message goes through log_msg() with one level bit. A message is written only when its
// bit is in the mask and a sink is attached. The message line buffer collects the partition lines that
// table readers produce, for callers that show them as a listing.
#pragma once

#include <cstdarg>
#include <cstdio>

enum log_level : unsigned {
  LOG_GEOMETRY = 1,   // geometry fix-ups
  LOG_TRACE = 2,      // recogniser diagnostics and traces
  LOG_INFO = 8,       // progress and detail: table type, partition lines, pass and block size, summaries
  LOG_VERBOSE = 16,   // size queries, verbose carving lines
  LOG_WARNING = 64,
  LOG_ERROR = 128,    // read and write errors
  LOG_CRITICAL = 512, // fatal (allocation failure)
};

constexpr unsigned LOG_DEFAULT_MASK = 0x3FE;

// Returns the number of characters written, 0 when filtered or no sink is attached.
int log_msg(unsigned level, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int log_vmsg(unsigned level, const char *fmt, va_list ap);

unsigned log_get_mask();
// Sets the mask, returns the previous one.
unsigned log_set_mask(unsigned mask);

// Attaches a file sink (appending). 0 on success, -1 when the file cannot be opened.
int log_open(const char *path);
// Attaches an open stream; the log does not close streams it did not open.
void log_attach(FILE *stream);
void log_close();
int log_has_sink();

// Message line buffer: 200 lines of at most 255 characters.
constexpr unsigned MSG_BUFFER_LINES = 200;
constexpr unsigned MSG_BUFFER_LINE_MAX = 255;

// Appends formatted text; "\n" ends a line. Text beyond the last line is dropped with a warning.
int msg_buffer_add(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Empties the buffer.
void msg_buffer_reset();
// Writes every line as "%s\n" at LOG_INFO, then empties the buffer.
void msg_buffer_flush();
// Number of lines (a started, unfinished line counts).
unsigned msg_buffer_count();
// Copy of line i into out (at least MSG_BUFFER_LINE_MAX + 1 bytes); empty when out of range.
void msg_buffer_line(unsigned i, char *out);
