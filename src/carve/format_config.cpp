// "quarrion.cfg" (enable lines) and "quarrion.sig" (custom signatures).
#include "carve/format_config.h"

#include <cstring>
#include <string>
#include <vector>

#include "carve/carve_session.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

namespace {

constexpr unsigned CONFIG_LINE_MAX = 510;
// In bytes, 100 * 1024 * 1024; a signature file above this is skipped whole, not cut short.
constexpr uint64_t SIGNATURE_FILE_MAX = 104857600;

// Opens home + "/" + "." + name, else name in the current directory; path_used gets the path.
FILE *open_home_or_cwd(const std::string &home, const char *name, std::string *path_used) {
  // A file in home hides one in the current directory: with home "/home/u" and name
  // "quarrion.cfg", "/home/u/.quarrion.cfg" is tried first. When neither opens, path_used keeps
  // its old value.
  if (!home.empty()) {
    std::string path = home + "/." + name;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f != nullptr) {
      *path_used = path;
      return f;
    }
  }
  FILE *f = std::fopen(name, "rb");
  if (f != nullptr)
    *path_used = name;
  return f;
}

// Works by length because line has no terminating zero at its end: "jpg,enable" gives ext_len 3
// and value_len 10 - 3 - 1 = 6. The extension must match exactly, case included; a line without a
// comma changes nothing.
void apply_config_line(format_enable_t *list, const char *line, size_t length) {
  const char *comma = static_cast<const char *>(std::memchr(line, ',', length));
  if (comma == nullptr)
    return;
  const size_t ext_len = (size_t)(comma - line);
  const char *value = comma + 1;
  const size_t value_len = length - ext_len - 1;
  // Only the first six characters count, so a trailing carriage return does not matter. Any other
  // value, even an empty one, switches the format off.
  const int enable = value_len >= 6 && std::memcmp(value, "enable", 6) == 0;
  // There is no early exit: every entry that shares the extension gets the flag.
  for (format_enable_t *e = list; e->format != nullptr; e++) {
    const char *ext = e->format->extension;
    if (std::strlen(ext) == ext_len && std::memcmp(ext, line, ext_len) == 0)
      e->enabled = enable;
  }
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The -1 for a non-digit lets the parser's loops use the result as their end test too.
int hex_value(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The default case lets an escaped quote or backslash stand for itself. There is no hex escape:
// \x41 yields x, 4 and 1.
char unescape(char c) {
  switch (c) {
  case '0':
    return '\0';
  case 'b':
    return '\b';
  case 'n':
    return '\n';
  case 'r':
    return '\r';
  case 't':
    return '\t';
  default:
    return c;
  }
}

struct parser {
  const char *p;
  const char *end;

  bool at_hex_prefix() const { return end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'); }

  // With no digits the offset is 0 and p stays put, or stands after a bare 0x. "0x1F" gives 1 * 16
  // + 15 = 31.
  unsigned read_offset() {
    unsigned v = 0;
    if (at_hex_prefix()) {
      p += 2;
      while (p < end && hex_value(*p) >= 0)
        v = v * 16 + (unsigned)hex_value(*p++);
    } else {
      while (p < end && *p >= '0' && *p <= '9')
        v = v * 10 + (unsigned)(*p++ - '0');
    }
    return v;
  }

  // One item appended to bytes; false on a syntax error (p is left at the item).
  bool read_item(std::vector<uint8_t> &bytes) {
    // Needs p < end: the first character is read unchecked and picks the form, a quoted string,
    // one quoted character or 0x bytes.
    const char *start = p;
    if (*p == '"') {
      p++;
      while (p < end && *p != '"') {
        if (*p == '\\' && p + 1 < end) {
          bytes.push_back((uint8_t)unescape(p[1]));
          p += 2;
        } else {
          bytes.push_back((uint8_t)*p++);
        }
      }
      // The closing quote is missing. p goes back for the caller's message, but the characters
      // already pushed stay in bytes, so the caller must drop them.
      if (p >= end) {
        p = start;
        return false;
      }
      p++;
      return true;
    }
    if (*p == '\'') {
      const char *q = p + 1;
      char c;
      if (q < end && *q == '\\' && q + 1 < end) {
        c = unescape(q[1]);
        q += 2;
      } else if (q < end) {
        c = *q++;
      } else {
        return false;
      }
      if (q >= end || *q != '\'')
        return false;
      bytes.push_back((uint8_t)c);
      p = q + 1;
      return true;
    }
    if (at_hex_prefix()) {
      const char *q = p + 2;
      size_t n = 0;
      std::vector<uint8_t> got;
      // Takes two digits per byte: 0x4142 gives 41 and 42. 0x414 fails on the left-over digit, and
      // got keeps bytes untouched until the whole item has passed.
      while (q + 1 < end && hex_value(q[0]) >= 0 && hex_value(q[1]) >= 0) {
        got.push_back((uint8_t)(hex_value(q[0]) * 16 + hex_value(q[1])));
        q += 2;
        n++;
      }
      if (n == 0 || (q < end && hex_value(*q) >= 0))
        return false;
      bytes.insert(bytes.end(), got.begin(), got.end());
      p = q;
      return true;
    }
    return false;
  }
};

struct register_context {
  carve_session *session;
  format_stats_t *stats;
};

// The sink that register_custom_signatures hands to the parser. It copies the extension and the
// bytes because the parser reuses or drops its buffers after the call.
void register_one(void *context, const char *extension, unsigned offset, const uint8_t *bytes, unsigned length) {
  auto *ctx = static_cast<register_context *>(context);
  auto *sig = static_cast<custom_signature_t *>(eng_alloc(sizeof(custom_signature_t)));
  sig->extension = eng_strdup(extension);
  sig->bytes = static_cast<uint8_t *>(eng_alloc(length));
  std::memcpy(sig->bytes, bytes, length);
  sig->length = length;
  sig->offset = offset;
  log_msg(LOG_INFO, "register a signature for %s\n", sig->extension);
  // The index keeps this pointer, not a copy of the bytes, so sig->bytes must last as long as the
  // index is searched.
  add_header_check(offset, sig->bytes, length, header_check_custom, ctx->stats);
  sig->next = ctx->session->custom_signatures;
  ctx->session->custom_signatures = sig;
}

} // namespace

void free_custom_signatures(carve_session *session) {
  // A reference to the session's own field: each step moves the real list head, and the session
  // ends with null.
  custom_signature_t *&head = session->custom_signatures;
  while (head != nullptr) {
    custom_signature_t *n = head->next;
    eng_free(head->extension);
    eng_free(head->bytes);
    eng_free(head);
    head = n;
  }
}

void apply_format_config(format_enable_t *list, const char *text, size_t length) {
  // Lines of at most CONFIG_LINE_MAX characters; a longer line goes on as the next one.
  size_t pos = 0;
  // Each turn consumes at least one character, be it text or a newline, so the loop ends even on
  // empty lines.
  while (pos < length) {
    size_t n = 0;
    while (pos + n < length && n < CONFIG_LINE_MAX && text[pos + n] != '\n')
      n++;
    apply_config_line(list, text + pos, n);
    pos += n;
    if (pos < length && text[pos] == '\n')
      pos++;
  }
}

int load_format_config(carve_session *session) {
  std::string path;
  FILE *f = open_home_or_cwd(session->home, "quarrion.cfg", &path);
  if (f == nullptr)
    return -1;
  log_msg(LOG_INFO, "Load parameters from %s\n", path.c_str());
  // Room for CONFIG_LINE_MAX characters, the newline and the terminating zero.
  char line[CONFIG_LINE_MAX + 2];
  while (std::fgets(line, sizeof(line), f) != nullptr) {
    size_t n = std::strlen(line);
    if (n > 0 && line[n - 1] == '\n')
      n--;
    apply_config_line(session->format_enable_list, line, n);
  }
  std::fclose(f);
  return 0;
}

// A line such as abc 4 "ftyp", 0x00 calls add with "abc", offset 4 and the five bytes 66 74 79 70
// 00. The pointers given to add hold only during the call.
unsigned parse_custom_signatures(const char *text, size_t length, custom_signature_sink add, void *context) {
  parser ps{text, text + length};
  unsigned added = 0;
  std::vector<uint8_t> bytes;
  while (ps.p < ps.end) {
    if (*ps.p == '#') {
      while (ps.p < ps.end && *ps.p != '\n')
        ps.p++;
      if (ps.p < ps.end)
        ps.p++;
      continue;
    }
    const char *ext_start = ps.p;
    while (ps.p < ps.end && !is_space(*ps.p))
      ps.p++;
    const std::string extension(ext_start, (size_t)(ps.p - ext_start));
    while (ps.p < ps.end && is_space(*ps.p))
      ps.p++;
    const unsigned offset = ps.read_offset();
    bytes.clear();
    for (;;) {
      // Newline is left out of this set because it ends the signature.
      while (ps.p < ps.end && (*ps.p == ' ' || *ps.p == '\t' || *ps.p == ',' || *ps.p == '\r' || *ps.p == '\v' ||
                               *ps.p == '\f'))
        ps.p++;
      if (ps.p >= ps.end)
        break;
      if (*ps.p == '\n') {
        ps.p++;
        break;
      }
      if (!ps.read_item(bytes)) {
        // The signature being read is dropped, while those already passed to add stay registered.
        const std::string rest(ps.p, (size_t)(ps.end - ps.p));
        log_msg(LOG_WARNING, "Can't parse signature: %s\n", rest.c_str());
        return added;
      }
    }
    if (!bytes.empty()) {
      add(context, extension.c_str(), offset, bytes.data(), (unsigned)bytes.size());
      added++;
    }
  }
  return added;
}

void register_custom_signatures(format_stats_t *stats) {
  carve_session *session = registering_session();
  if (session == nullptr) {
    log_msg(LOG_CRITICAL, "register_custom_signatures outside build_format_stats\n");
    return;
  }
  // The signatures of an earlier run were indexed by that run only; its index is gone by now.
  free_custom_signatures(session);
  std::string path;
  FILE *f = open_home_or_cwd(session->home, "quarrion.sig", &path);
  if (f == nullptr)
    return;
  log_msg(LOG_INFO, "Open signature file %s\n", path.c_str());
  std::vector<char> text;
  // After the seek the position equals the file size. A failed seek or tell is treated like an
  // oversized file, so nothing is parsed.
  bool too_large = std::fseek(f, 0, SEEK_END) != 0 || std::ftell(f) < 0 || (uint64_t)std::ftell(f) > SIGNATURE_FILE_MAX;
  if (!too_large) {
    text.resize((size_t)std::ftell(f));
    std::rewind(f);
    // Cuts text to what was really read, so that a short read leaves no filler zeros for the
    // parser.
    text.resize(std::fread(text.data(), 1, text.size(), f));
  }
  std::fclose(f);
  if (too_large)
    return;
  register_context ctx{session, stats};
  parse_custom_signatures(text.data(), text.size(), register_one, &ctx);
}

const custom_signature_t *custom_signature_list(const carve_session *session) {
  return session->custom_signatures;
}

// The call does not say which signature led here, so the whole list is walked: the newest match
// wins even if an older one's index entry was hit. The record borrows the extension from the list,
// which must outlive that use.
int header_check_custom(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                        const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  const carve_session *session = searching_session();
  if (session == nullptr)
    return 0;
  for (const custom_signature_t *s = session->custom_signatures; s != nullptr; s = s->next) {
    // Summed in 64 bits so that a large offset cannot wrap around and pass the bound.
    if ((uint64_t)s->offset + s->length > buffer_size)
      continue;
    if (std::memcmp(buffer + s->offset, s->bytes, s->length) == 0) {
      reset_carve_record(new_record);
      new_record->extension = s->extension;
      return 1;
    }
  }
  return 0;
}
