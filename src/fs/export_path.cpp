// Safe output components and paths for names read off a disk.
#include "fs/export_path.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool must_escape(unsigned char c) {
  if (c < 0x20 || c == 0x7F || c == '/' || c == '\\')
    return true;
#ifdef _WIN32
  if (c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
    return true;
#endif
  return false;
}

#ifdef _WIN32
// CON, PRN, AUX, NUL, COM1..9, LPT1..9, alone or before an extension, in any case.
bool is_reserved_device_name(std::string_view name) {
  std::string base;
  for (char c : name) {
    if (c == '.')
      break;
    base += (char)((c >= 'a' && c <= 'z') ? c - 32 : c);
  }
  while (!base.empty() && base.back() == ' ')
    base.pop_back();
  if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL")
    return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}
#endif

uint32_t name_hash(std::string_view name) {
  uint32_t h = 2166136261u;
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

// The encoded text as a sequence of units (an escape, or one whole character) so that a cut never
// splits one.
struct encoded {
  std::string text;
  std::vector<size_t> unit_ends; // end offset of each unit in text
  void add_escape(unsigned char c) {
    static const char hex[] = "0123456789ABCDEF";
    text += '%';
    text += hex[c >> 4];
    text += hex[c & 15];
    unit_ends.push_back(text.size());
  }
  void add_raw(std::string_view bytes) {
    text.append(bytes.data(), bytes.size());
    unit_ends.push_back(text.size());
  }
};

encoded encode(std::string_view name) {
  encoded out;
  size_t i = 0;
  while (i < name.size()) {
    const unsigned char c = (unsigned char)name[i];
    if (must_escape(c)) {
      out.add_escape(c);
      i++;
    } else if (c == '%' && i + 2 < name.size() && is_hex(name[i + 1]) && is_hex(name[i + 2])) {
      out.add_escape(c);
      i++;
    } else if (c < 0x80) {
      out.add_raw(name.substr(i, 1));
      i++;
    } else {
      // A character of several bytes stays whole; stray continuation bytes stand alone.
      size_t n = 1;
      if (c >= 0xC0)
        while (i + n < name.size() && n < 4 && ((unsigned char)name[i + n] & 0xC0) == 0x80)
          n++;
      out.add_raw(name.substr(i, n));
      i += n;
    }
  }
  return out;
}

// Longest prefix of units that fits in limit bytes.
size_t units_fitting(const encoded &e, size_t first_unit, size_t last_unit, size_t limit) {
  const size_t base = first_unit == 0 ? 0 : e.unit_ends[first_unit - 1];
  size_t k = first_unit;
  while (k < last_unit && e.unit_ends[k] - base <= limit)
    k++;
  return k;
}

} // namespace

std::string export_safe_component(std::string_view name) {
  if (name.empty())
    return "%00";
  if (name == ".")
    return "%2E";
  if (name == "..")
    return "%2E%2E";
  encoded e = encode(name);
#ifdef _WIN32
  if (is_reserved_device_name(name)) {
    encoded r;
    r.add_escape((unsigned char)name[0]);
    r.add_raw(std::string_view(e.text).substr(e.unit_ends[0]));
    e = r;
  }
  if (!e.text.empty() && (e.text.back() == '.' || e.text.back() == ' ')) {
    const unsigned char last = (unsigned char)e.text.back();
    e.text.pop_back();
    e.unit_ends.pop_back();
    e.add_escape(last);
  }
#endif
  if (e.text.size() <= EXPORT_COMPONENT_MAX)
    return e.text;

  // Too long: keep a short extension, cut the rest and make it unique with a hash of the whole name.
  char tag[16];
  std::snprintf(tag, sizeof(tag), "~%08x", (unsigned)name_hash(name));
  size_t ext_unit = e.unit_ends.size();
  const size_t dot = e.text.rfind('.');
  if (dot != std::string::npos && dot > 0 && e.text.size() - dot <= 16) {
    for (size_t k = 0; k < e.unit_ends.size(); k++)
      if (e.unit_ends[k] == dot + 1) {
        ext_unit = k;
        break;
      }
  }
  const std::string ext = ext_unit < e.unit_ends.size() ? e.text.substr(ext_unit == 0 ? 0 : e.unit_ends[ext_unit - 1]) : "";
  const size_t room = EXPORT_COMPONENT_MAX - ext.size() - std::string_view(tag).size();
  const size_t kept = units_fitting(e, 0, ext_unit, room);
  std::string out = e.text.substr(0, kept == 0 ? 0 : e.unit_ends[kept - 1]);
  out += tag;
  out += ext;
  return out;
}

std::string export_join(std::string_view root, std::string_view relative) {
  std::string out(root);
  size_t pos = 0;
  while (pos <= relative.size()) {
    size_t slash = relative.find('/', pos);
    if (slash == std::string_view::npos)
      slash = relative.size();
    if (slash > pos) {
      out += '/';
      out += export_safe_component(relative.substr(pos, slash - pos));
    }
    pos = slash + 1;
  }
  return out;
}
