// HTTP responses kept by browser and proxy caches.
//
// A cached response starts with its status line and header lines ("HTTP/1.1 200 OK", then "Date:"
// and the rest), each ended by CR LF, and an empty line; the body follows. With a Content-Length
// header the response ends after that many body bytes; without it (chunked or closed-connection
// bodies) nothing in the header settles the end and the candidate runs to the next file.
#include <cstring>

#include "carve/formats/format_list.h"

static void register_http(format_stats_t *stats);

const format_descriptor_t format_http = {
    .extension = "http", .description = "HTTP Cache", .enabled_by_default = 0, .register_checks = register_http};

namespace {

const char http_magic[] = "HTTP/1.1 200 OK\r\nDate:";

// The header must end within this many bytes.
constexpr unsigned header_limit = 16384;

bool header_byte(uint8_t c) { return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n'; }

char lower(uint8_t c) { return (char)(c >= 'A' && c <= 'Z' ? c + 32 : c); }

bool name_is(const uint8_t *line, const char *name) {
  for (size_t i = 0; name[i] != 0; i++)
    if (lower(line[i]) != name[i])
      return false;
  return true;
}

int header_check_http(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                      const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const unsigned limit = buffer_size < header_limit ? buffer_size : header_limit;
  uint64_t content_length = 0;
  bool has_length = false;
  unsigned line = 0;
  for (unsigned i = 0; i + 1 < limit; i++) {
    const uint8_t c = buffer[i];
    if (!header_byte(c))
      return 0;
    if (c != '\r')
      continue;
    if (buffer[i + 1] != '\n')
      return 0;
    if (i == line) {
      // The empty line: the body starts after it.
      reset_carve_record(new_record);
      new_record->extension = "http";
      if (has_length) {
        new_record->expected_size = i + 2 + content_length;
        new_record->data_check = data_check_size;
      }
      return 1;
    }
    const size_t name_length = sizeof("content-length:") - 1;
    if (i - line > name_length && name_is(buffer + line, "content-length:")) {
      unsigned k = line + (unsigned)name_length;
      while (k < i && (buffer[k] == ' ' || buffer[k] == '\t'))
        k++;
      if (k == i || i - k > 15)
        return 0;
      content_length = 0;
      for (; k < i; k++) {
        if (buffer[k] < '0' || buffer[k] > '9')
          return 0;
        content_length = content_length * 10 + (buffer[k] - '0');
      }
      has_length = true;
    }
    line = i + 2;
    i++;
  }
  return 0;
}

} // namespace

static void register_http(format_stats_t *stats) {
  add_header_check(0, http_magic, sizeof(http_magic) - 1, header_check_http, stats);
}
