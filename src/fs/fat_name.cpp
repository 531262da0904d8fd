// Names as UTF-8: the UTF-16 names of FAT long-name entries and exFAT name entries, and the 8.3
// names of FAT, stored in an OEM code page.
#include <cerrno>
#include "fs/oem_iconv.h"

#include "disk/engine_log.h"
#include "fs/fat.h"

namespace {

const char *iconv_name(int codepage) {
  switch (codepage) {
  case 936:
    return "CP936";
  case 437:
    return "CP437";
  case 850:
    return "CP850";
  default:
    return nullptr;
  }
}

// One converter from a code page to UTF-8 per thread, kept while the code page stays the same
// (opening one for every name would cost more than the decoding).
class oem_converter {
public:
  ~oem_converter() { close(); }
  // The converter for codepage, or nullptr when it cannot be opened (logged once per code page).
  iconv_t get(int codepage) {
    if (codepage == codepage_)
      return cd_;
    close();
    codepage_ = codepage;
    const char *name = iconv_name(codepage);
    if (name != nullptr)
      cd_ = iconv_open("UTF-8", name);
    if (cd_ == (iconv_t)-1) {
      cd_ = nullptr;
      log_msg(LOG_ERROR, "Can't decode 8.3 names in code page %d: no converter from %s to UTF-8.\n", codepage,
              name != nullptr ? name : "it");
    }
    return cd_;
  }

private:
  void close() {
    if (cd_ != nullptr)
      iconv_close(cd_);
    cd_ = nullptr;
    codepage_ = -1;
  }
  int codepage_ = -1;
  iconv_t cd_ = nullptr;
};

thread_local oem_converter converter;

// Converts exactly count bytes as one character; true when the code page decodes them all.
bool convert_one(iconv_t cd, const uint8_t *bytes, size_t count, std::string &out) {
  char in[2];
  for (size_t i = 0; i < count; i++)
    in[i] = (char)bytes[i];
  char buf[16];
  char *inp = in, *outp = buf;
  size_t in_left = count, out_left = sizeof(buf);
  const size_t r = iconv(cd, &inp, &in_left, &outp, &out_left);
  if (r == (size_t)-1 || in_left != 0) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    return false;
  }
  out.append(buf, (size_t)(outp - buf));
  return true;
}

bool is_upper_hex(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

void add_escape(std::string &out, uint8_t c) {
  static const char hex[] = "0123456789ABCDEF";
  out += '%';
  out += hex[c >> 4];
  out += hex[c & 15];
}

// Decodes bytes; the count of bytes that had to be escaped goes to *escaped.
std::string decode(const uint8_t *bytes, size_t count, int codepage, bool lower_ascii, size_t *escaped) {
  std::string out;
  *escaped = 0;
  iconv_t cd = nullptr;
  bool cd_wanted = false;
  size_t i = 0;
  while (i < count) {
    const uint8_t c = bytes[i];
    if (c < 0x80) {
      // The three code pages agree with ASCII here.
      if (c == '%' && i + 2 < count && is_upper_hex(bytes[i + 1]) && is_upper_hex(bytes[i + 2]) &&
          bytes[i + 1] >= '8') {
        add_escape(out, c); // would read as the escape of a byte from 0x80 up
      } else {
        out += (char)(lower_ascii && c >= 'A' && c <= 'Z' ? c + 32 : c);
      }
      i++;
      continue;
    }
    if (!cd_wanted) {
      cd = converter.get(codepage);
      cd_wanted = true;
    }
    if (cd != nullptr && convert_one(cd, bytes + i, 1, out)) {
      i++;
    } else if (cd != nullptr && i + 1 < count && convert_one(cd, bytes + i, 2, out)) {
      i += 2;
    } else {
      add_escape(out, c);
      (*escaped)++;
      i++;
    }
  }
  return out;
}

bool two_byte_codepage(int codepage) { return codepage == 936; }

void put_utf8(std::string &out, uint32_t cp) {
  if (cp < 0x80) {
    out += (char)cp;
  } else if (cp < 0x800) {
    out += (char)(0xC0 | (cp >> 6));
    out += (char)(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += (char)(0xE0 | (cp >> 12));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  } else {
    out += (char)(0xF0 | (cp >> 18));
    out += (char)(0x80 | ((cp >> 12) & 0x3F));
    out += (char)(0x80 | ((cp >> 6) & 0x3F));
    out += (char)(0x80 | (cp & 0x3F));
  }
}

} // namespace

std::string utf16_to_utf8(const uint16_t *units, size_t count, size_t max_bytes) {
  std::string out;
  for (size_t i = 0; i < count && units[i] != 0; i++) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      i++;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    const size_t before = out.size();
    put_utf8(out, cp);
    if (out.size() > max_bytes) {
      out.resize(before);
      break;
    }
  }
  return out;
}

bool oem_codepage_supported(int codepage) { return iconv_name(codepage) != nullptr; }

std::string oem_to_utf8(const uint8_t *bytes, size_t count, int codepage, bool lower_ascii) {
  size_t escaped;
  return decode(bytes, count, codepage == 0 ? OEM_CODEPAGE_DEFAULT : codepage, lower_ascii, &escaped);
}

std::string fat_short_name_utf8(const uint8_t *entry, int codepage, char deleted_first) {
  if (codepage == 0)
    codepage = OEM_CODEPAGE_DEFAULT;
  uint8_t name[8];
  size_t name_len = 0;
  while (name_len < 8 && entry[name_len] != ' ') {
    name[name_len] = entry[name_len];
    name_len++;
  }
  size_t ext_len = 0;
  while (ext_len < 3 && entry[8 + ext_len] != ' ')
    ext_len++;
  const bool lower_name = (entry[12] & 0x08) != 0, lower_ext = (entry[12] & 0x10) != 0;

  std::string out;
  size_t escaped;
  if (deleted_first != 0 && name_len > 0) {
    out += deleted_first;
    size_t from = 1;
    if (two_byte_codepage(codepage) && name_len > 1 && name[1] >= 0x80) {
      decode(name + 2, name_len - 2, codepage, lower_name, &escaped);
      if (escaped == 0)
        from = 2;
    }
    out += decode(name + from, name_len - from, codepage, lower_name, &escaped);
  } else {
    if (name_len > 0 && name[0] == 0x05)
      name[0] = 0xE5; // a first character whose byte is 0xE5 is stored as 0x05
    out += decode(name, name_len, codepage, lower_name, &escaped);
  }
  if (entry[8] != ' ') {
    out += '.';
    out += decode(entry + 8, ext_len, codepage, lower_ext, &escaped);
  }
  return out;
}
