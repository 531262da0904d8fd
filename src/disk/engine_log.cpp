/*
 * Keeps two separate stores, each behind its own mutex: the log sink with its level mask, and a
 * fixed buffer of message lines. Messages reach the sink through log_vmsg, which tests the mask
 * before taking the lock. msg_buffer_flush carries buffered lines over to the log. The buffer lock
 * is released before anything is logged, so the two locks are never held together.
 */
#include "disk/engine_log.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// The default 0x3FE has bit 0 clear, so LOG_GEOMETRY messages stay out until log_set_mask lets
// them in.
std::atomic<unsigned> g_mask{LOG_DEFAULT_MASK};
std::mutex g_sink_lock;
FILE *g_sink = nullptr;
bool g_sink_owned = false;

// While line_open is true, count is at least 1 and text goes to lines[count - 1].
struct message_buffer {
  char lines[MSG_BUFFER_LINES][MSG_BUFFER_LINE_MAX + 1];
  unsigned count = 0;     // lines started (the last may be unfinished)
  bool line_open = false; // the last line has no end yet
  bool overflowed = false;
};
std::mutex g_buf_lock;
message_buffer g_buf{};

} // namespace

int log_vmsg(unsigned level, const char *fmt, va_list ap) {
  if ((g_mask.load(std::memory_order_relaxed) & level) == 0)
    return 0;
  std::lock_guard<std::mutex> guard(g_sink_lock);
  if (g_sink == nullptr)
    return 0;
  int n = std::vfprintf(g_sink, fmt, ap);
  // Flushed per message, so the lines already logged survive an abrupt end of the process.
  std::fflush(g_sink);
  return n < 0 ? 0 : n;
}

int log_msg(unsigned level, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  int n = log_vmsg(level, fmt, ap);
  va_end(ap);
  return n;
}

unsigned log_get_mask() { return g_mask.load(); }

unsigned log_set_mask(unsigned mask) { return g_mask.exchange(mask); }

// The caller must hold g_sink_lock; taking it here would block, as the mutex is not recursive.
static void close_sink_locked() {
  if (g_sink != nullptr && g_sink_owned)
    std::fclose(g_sink);
  g_sink = nullptr;
  g_sink_owned = false;
}

int log_open(const char *path) {
  // Opened before the old sink is closed, so a failed open leaves the current log in place.
  FILE *f = std::fopen(path, "a");
  if (f == nullptr)
    return -1;
  std::lock_guard<std::mutex> guard(g_sink_lock);
  close_sink_locked();
  g_sink = f;
  g_sink_owned = true;
  return 0;
}

void log_attach(FILE *stream) {
  std::lock_guard<std::mutex> guard(g_sink_lock);
  close_sink_locked();
  g_sink = stream;
  g_sink_owned = false;
}

void log_close() {
  std::lock_guard<std::mutex> guard(g_sink_lock);
  close_sink_locked();
}

int log_has_sink() {
  std::lock_guard<std::mutex> guard(g_sink_lock);
  return g_sink != nullptr;
}

// An unfinished line carries over between calls: "a\nb" then "c\n" stores "a" and "bc". One call
// stores at most 4095 characters, though the result is the full formatted length.
int msg_buffer_add(const char *fmt, ...) {
  char text[4096];
  va_list ap;
  va_start(ap, fmt);
  int n = std::vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  if (n < 0)
    return 0;
  bool overflow_now = false;
  {
    std::lock_guard<std::mutex> guard(g_buf_lock);
    for (const char *p = text; *p != '\0'; ++p) {
      if (!g_buf.line_open) {
        if (g_buf.count >= MSG_BUFFER_LINES) {
          if (!g_buf.overflowed)
            overflow_now = true;
          g_buf.overflowed = true;
          break;
        }
        g_buf.lines[g_buf.count][0] = '\0';
        g_buf.count++;
        g_buf.line_open = true;
      }
      if (*p == '\n') {
        g_buf.line_open = false;
        continue;
      }
      char *line = g_buf.lines[g_buf.count - 1];
      size_t len = std::strlen(line);
      // Characters past 255 are dropped up to the next newline.
      if (len < MSG_BUFFER_LINE_MAX) {
        line[len] = *p;
        line[len + 1] = '\0';
      }
    }
  }
  if (overflow_now)
    log_msg(LOG_WARNING, "Buffer can't store more than %d lines.\n", (int)MSG_BUFFER_LINES);
  return n;
}

void msg_buffer_reset() {
  std::lock_guard<std::mutex> guard(g_buf_lock);
  g_buf = message_buffer{};
}

void msg_buffer_flush() {
  message_buffer copy;
  {
    std::lock_guard<std::mutex> guard(g_buf_lock);
    // Copying and emptying under one lock means a line added meanwhile is kept for the next flush.
    copy = g_buf;
    g_buf = message_buffer{};
  }
  for (unsigned i = 0; i < copy.count; i++)
    log_msg(LOG_INFO, "%s\n", copy.lines[i]);
}

unsigned msg_buffer_count() {
  std::lock_guard<std::mutex> guard(g_buf_lock);
  return g_buf.count;
}

void msg_buffer_line(unsigned i, char *out) {
  std::lock_guard<std::mutex> guard(g_buf_lock);
  if (i < g_buf.count)
    std::memcpy(out, g_buf.lines[i], MSG_BUFFER_LINE_MAX + 1);
  else
    out[0] = '\0';
}
