// JSON lines and terminal-safe names.
#include "cli/cli_text.h"

#include <cstdio>

// Builds JSON text and printable names by appending to strings. The json_object setters call sep
// for the comma, key and colon, append their value to text_ and return the object, so chained
// calls give members in call order. json_string quotes keys and string values, while text_escape
// serves plain terminal output and adds no quotes.
void json_string(std::string &out, const std::string &s) {
  out += '"';
  const auto *p = reinterpret_cast<const unsigned char *>(s.data());
  const size_t n = s.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    char esc[8];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += (char)c;
      i++;
    } else if (c < 0x20 || c == 0x7F) {
      std::snprintf(esc, sizeof(esc), "\\u%04x", c);
      out += esc;
      i++;
    } else if (c < 0x80) {
      out += (char)c;
      i++;
    } else {
      // Well-formed UTF-8 sequences pass; a stray byte is written as its code point.
      size_t len = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
      bool ok = len != 0 && i + len <= n;
      for (size_t k = 1; ok && k < len; k++)
        ok = (p[i + k] & 0xC0) == 0x80;
      if (ok) {
        out.append(s, i, len);
        i += len;
      } else {
        std::snprintf(esc, sizeof(esc), "\\u%04x", c);
        out += esc;
        i++;
      }
    }
  }
  out += '"';
}

void json_object::sep(const char *key) {
  // An empty text_ means there is no member yet, so the first key gets no comma.
  if (!text_.empty())
    text_ += ',';
  json_string(text_, key);
  text_ += ':';
}

json_object &json_object::str(const char *key, const std::string &v) {
  sep(key);
  json_string(text_, v);
  return *this;
}

json_object &json_object::num(const char *key, long long v) {
  sep(key);
  text_ += std::to_string(v);
  return *this;
}

json_object &json_object::unum(const char *key, unsigned long long v) {
  sep(key);
  text_ += std::to_string(v);
  return *this;
}

json_object &json_object::real(const char *key, double v) {
  sep(key);
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%.3f", v);
  text_ += buf;
  return *this;
}

json_object &json_object::boolean(const char *key, bool v) {
  sep(key);
  text_ += v ? "true" : "false";
  return *this;
}

json_object &json_object::object(const char *key, const json_object &o) {
  sep(key);
  text_ += o.text();
  return *this;
}

// The text goes in unquoted and unchecked, so it must already be valid JSON, like the partition
// array cli_info builds.
json_object &json_object::raw(const char *key, const std::string &json) {
  sep(key);
  text_ += json;
  return *this;
}

std::string text_escape(const std::string &s) {
  std::string out;
  out.reserve(s.size());
  for (const char ch : s) {
    const unsigned char c = (unsigned char)ch;
    // Doubling the backslash keeps a name that holds a backslash and an n apart from one that
    // holds a newline. Bytes from 0x80 up pass unchanged, so UTF-8 names stay whole.
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char esc[8];
      std::snprintf(esc, sizeof(esc), "\\x%02x", c);
      out += esc;
    } else {
      out += ch;
    }
  }
  return out;
}
