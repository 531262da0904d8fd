// Texts the command line prints: JSON lines and names made safe for a terminal line.
#pragma once

#include <string>

// Appends s as a JSON string (quotes and escapes; a byte that is not part of well-formed UTF-8 is
// written as its code point).
void json_string(std::string &out, const std::string &s);

// One JSON object built key by key, in the order the keys are added.
class json_object {
public:
  json_object &str(const char *key, const std::string &v);
  json_object &num(const char *key, long long v);
  json_object &unum(const char *key, unsigned long long v);
  json_object &real(const char *key, double v);
  json_object &boolean(const char *key, bool v);
  json_object &object(const char *key, const json_object &o);
  // A value already written as JSON (an array, for example).
  json_object &raw(const char *key, const std::string &json);
  std::string text() const { return "{" + text_ + "}"; }

private:
  void sep(const char *key);
  std::string text_;
};

// A name for plain-text output: control characters become "\n", "\r", "\t" or "\xNN" and a
// backslash becomes "\\", so a name never splits or rewrites a line.
std::string text_escape(const std::string &s);
