// The shell-style patterns of --include and --exclude, matched the same way on every system.
#include <cctype>
#include <cstring>

#include "cli/cli.h"

namespace {

unsigned char fold(unsigned char c, bool ignore_case) { return ignore_case && c >= 'A' && c <= 'Z' ? c + 32 : c; }

bool in_class(const char *name, size_t len, unsigned char c) {
  const auto is = [&](const char *n) { return std::strlen(n) == len && std::strncmp(name, n, len) == 0; };
  if (is("alpha"))
    return std::isalpha(c);
  if (is("digit"))
    return std::isdigit(c);
  if (is("alnum"))
    return std::isalnum(c);
  if (is("upper"))
    return std::isupper(c);
  if (is("lower"))
    return std::islower(c);
  if (is("space"))
    return std::isspace(c);
  if (is("punct"))
    return std::ispunct(c);
  if (is("xdigit"))
    return std::isxdigit(c);
  if (is("blank"))
    return c == ' ' || c == '\t';
  if (is("cntrl"))
    return std::iscntrl(c);
  if (is("print"))
    return std::isprint(c);
  if (is("graph"))
    return std::isgraph(c);
  return false;
}

// A bracket expression at p (just after its "["): whether it holds c, and where it ends (just after
// its "]"); nullptr as the end when it is not closed, so the "[" stands for itself.
const char *bracket(const char *p, unsigned char c, bool ignore_case, bool *hit) {
  const bool negate = *p == '!' || *p == '^';
  if (negate)
    p++;
  bool found = false;
  bool first = true;
  // With ignore_case the byte and both ends of a range are taken in lower case; a class is asked
  // about the byte as it is, as the C library's matcher does.
  const unsigned char raw = c;
  c = fold(c, ignore_case);
  while (*p != 0 && (first || *p != ']')) {
    first = false;
    if (p[0] == '[' && p[1] == ':') {
      const char *end = std::strstr(p + 2, ":]");
      if (end == nullptr)
        return nullptr;
      found = found || in_class(p + 2, (size_t)(end - p - 2), raw);
      p = end + 2;
      continue;
    }
    unsigned char lo = (unsigned char)*p++;
    if (lo == '\\' && *p != 0)
      lo = (unsigned char)*p++;
    unsigned char hi = lo;
    if (p[0] == '-' && p[1] != ']' && p[1] != 0) {
      hi = (unsigned char)p[1];
      p += 2;
      if (hi == '\\' && *p != 0)
        hi = (unsigned char)*p++;
    }
    if (fold(lo, ignore_case) <= c && c <= fold(hi, ignore_case))
      found = true;
  }
  if (*p != ']')
    return nullptr;
  *hit = found != negate;
  return p + 1;
}

} // namespace

bool glob_match(const char *glob, const char *text, bool ignore_case) {
  const char *star = nullptr, *star_text = nullptr;
  for (;;) {
    bool step = false;
    const char *next = glob;
    if (*glob == '*') {
      while (*glob == '*')
        glob++;
      if (*glob == 0)
        return true;
      star = glob;
      star_text = text;
      continue;
    }
    if (*text != 0) {
      if (*glob == '?') {
        step = true;
        next = glob + 1;
      } else if (*glob == '[') {
        bool hit = false;
        const char *end = bracket(glob + 1, (unsigned char)*text, ignore_case, &hit);
        if (end != nullptr) {
          step = hit;
          next = end;
        } else {
          step = *text == '[';
          next = glob + 1;
        }
      } else if (*glob != 0) {
        const char *lit = glob;
        if (*lit == '\\' && lit[1] == 0)
          return false; // a pattern cannot end in a lone backslash
        if (*lit == '\\')
          lit++;
        step = fold((unsigned char)*lit, ignore_case) == fold((unsigned char)*text, ignore_case);
        next = lit + 1;
      }
    } else if (*glob == 0) {
      return true;
    }
    if (step) {
      glob = next;
      text++;
      continue;
    }
    // A mismatch: the last "*" takes one more byte, or the match fails.
    if (star == nullptr || *star_text == 0)
      return false;
    glob = star;
    text = ++star_text;
  }
}

