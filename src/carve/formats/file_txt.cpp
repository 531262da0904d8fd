// Text: files that begin with a known header line ("tx?") and other text recognised by its content
// ("txt").
#include <cstring>
#include <ctime>
#include <string>

#include "carve/formats/byte_search.h"
#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "carve/formats/text_common.h"

// Recognises text at the start of a block in two ways. The "tx?" checks are registered for fixed
// header strings and look at a little more of the block to confirm the kind or choose the
// extension. The "txt" check is registered for single bytes: it tries a few fixed starts, then
// decodes up to 2048 bytes, measures them in one pass and classifies the result. A check returns 0
// to refuse, or fills the new record through accept and returns 1. The record being carved, if
// there is one, decides whether text found inside it may start a file of its own.
void register_txth(format_stats_t *stats);
void register_txt(format_stats_t *stats);

// The checks compare the address of this object with the format of the record being carved, so its
// identity matters as well as its contents.
const format_descriptor_t format_txth = {
    .extension = "tx?",
    .description = "Text files with header: rtf,xml,xhtml,mbox/imm,pm,ram,reg,sh,slk,stp,jad,url",
    .register_checks = register_txth};

const format_descriptor_t format_txt = {
    .extension = "txt",
    .description = "Other text files: txt,html,asp,bat,C,jsp,perl,php,py/emlx... scripts",
    .register_checks = register_txt};

namespace {

// ---------------------------------------------------------------------------------------------
// Shared helpers

int accept(carve_record_t *r, const char *extension, data_check_fn check) {
  // The reset comes first, so a caller that also sets expected_size or mtime must do so after this
  // call.
  reset_carve_record(r);
  r->extension = extension;
  r->data_check = check;
  return 1;
}

// n is the number of bytes available at p. The length test comes first, so the comparison stays
// inside them.
bool starts_with(const uint8_t *p, unsigned n, const char *s, unsigned m) {
  return m <= n && std::memcmp(p, s, m) == 0;
}

// Tests both pointers, so code behind a true result may use current->stats.
bool carving(const carve_record_t *current) { return current != nullptr && current->stats != nullptr; }

bool carving_format(const carve_record_t *current, const format_descriptor_t *f) {
  return carving(current) && current->stats->format == f;
}

// An mail box of this family is being carved: its messages hold headers and pages of their own.
bool carving_mbox(const carve_record_t *current) {
  return carving_format(current, &format_txth) && current->extension != nullptr &&
         std::strcmp(current->extension, "mbox") == 0;
}

// A block shorter than n fails, so true also means that n bytes can be read; check_mbox relies on
// this for its fixed-length comparisons.
bool all_non_zero(const uint8_t *buffer, unsigned buffer_size, unsigned n) {
  if (n > buffer_size)
    return false;
  return std::memchr(buffer, 0, n) == nullptr;
}

// ---------------------------------------------------------------------------------------------
// "tx?": text files with a known header line

struct header_line {
  const char *signature;
  // Written by hand in the table and compared with the signature at compile time.
  unsigned length;
  const char *extension;
};

// Checked in this order; the first whose signature begins the block decides.
constexpr header_line header_lines[] = {
    {"#!/bin/bash", 11, "sh"},
    {"#!/bin/ksh", 10, "sh"},
    {"#!/bin/sh", 9, "sh"},
    {"Opera Hotlist version 2.0", 25, "adr"},
    {"VERSION 1.0 CLASS\r\nBEGIN", 24, "cls"},
    {"REM GENRE ", 10, "cue"},
    {"FILE \"", 6, "cue"},
    {"TABLE\r\n0,1\r\n", 12, "dif"},
    {"vSg4q7j8GLrtf", 13, "dp"},
    {"1\t\t\t\t\tthis file\t", 16, "emka"},
    {"ENVI\r\ndescription", 17, "hdr"},
    {"MIDlet-1:", 9, "jad"},
    {"{\"title\":\"\",\"id\":1,\"dateAdded\":", 31, "json"},
    {"#LyX 1.", 7, "lyx"},
    {"\n\\version \"", 11, "ly"},
    {"#EXTM3U", 7, "m3u"},
    {"--- Mnemosyne Data Base --- Format Version 2 ---", 48, "mem"},
    {"// <!-- <mdb:mork:z", 19, "msf"},
    {"-- MySQL dump ", 14, "sql"},
    {"-- phpMyAdmin SQL Dump", 22, "sql"},
    {"--\n-- PostgreSQL database cluster dump", 38, "sql"},
    {"--\r\n-- PostgreSQL database cluster dump", 39, "sql"},
    {"# ptGui project file", 20, "pts"},
    {"<!DOCTYPE qgis ", 15, "qgs"},
    {"rtsp://", 7, "ram"},
    {"REGEDIT4", 8, "reg"},
    {"<REAPER_PROJECT ", 16, "rpp"},
    {"#SeeNez ", 8, "SeeNezSST"},
    {"ID;PSCALC3", 10, "slk"},
    {"DEFAULT\n", 8, "snz"},
    {"DEFAULT\r\n", 9, "snz"},
    {"ISO-10303-21;", 13, "stp"},
    {"[InternetShortcut]", 18, "url"},
    {"<BackupMeta Id=\"", 16, "vbm"},
    {"<?wpl version=\"1.0\"?>", 21, "wpl"},
    {"BEGIN:VBKM", 10, "url"},
    {"({\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"", 42, "sessionstore.js"},
    {"Model {", 7, "mdl"},
};

// Uses char_traits because its length can be evaluated at compile time. It stops at the first zero
// byte, so a signature in the table cannot contain one.
constexpr bool header_line_lengths_match() {
  for (const header_line &h : header_lines)
    if (std::char_traits<char>::length(h.signature) != h.length)
      return false;
  return true;
}
// Adding or removing a header line means changing this count too.
static_assert(sizeof(header_lines) / sizeof(header_lines[0]) == 38, "38 header lines");
static_assert(header_line_lengths_match(), "each header line's length is its signature's");

// The second dimension must hold the longest string and its terminator: "Received: from " takes 15
// + 1 bytes.
const char mail_starts[][16] = {"From ",         "Message-ID: ", "MIME-Version:", "Received: from ",
                                "Reply-To: ",    "Return-path: ", "Return-Path: "};
const char doctype_html[] = "<!DOCTYPE html";
const char doctype_html_upper[] = "<!DOCTYPE HTML";
const char xml_start[] = "<?xml version=";
const char xml_start_bom[] = "\xEF\xBB\xBF<?xml version=";
const char hex_text_start[] = "FF 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFFF 00";
const char xmp_start[] = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"";
static_assert(sizeof(hex_text_start) - 1 == 55 && sizeof(xmp_start) - 1 == 35, "signature lengths");

int check_header_line(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *,
                      carve_record_t *new_record) {
  // The check is not told which signature matched, so it searches the table again to find the
  // extension.
  for (const header_line &h : header_lines) {
    if (!starts_with(buffer, buffer_size, h.signature, h.length))
      continue;
    // Text must go on after the signature. For "#EXTM3U", of length 7, byte 7 must exist and be
    // non-zero.
    if (h.length >= buffer_size || buffer[h.length] == 0)
      return 0;
    return accept(new_record, h.extension, data_check_text);
  }
  return 0;
}

// The signature is registered at offset 4, so this looks back at the start of the block, where two
// '0' characters must stand. Bytes 2 and 3 are not tested.
int check_dc(const uint8_t *buffer, unsigned, unsigned, const carve_record_t *, carve_record_t *new_record) {
  if (buffer[0] != '0' || buffer[1] != '0')
    return 0;
  return accept(new_record, "dc", data_check_text);
}

int check_ers(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *new_record) {
  return accept(new_record, "ers", data_check_text);
}

// Both spellings of the signature are 14 bytes long, so byte 14 is the first one after either of
// them.
int check_doctype_html(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *current,
                       carve_record_t *new_record) {
  if (carving_mbox(current) || buffer_size <= 14 || buffer[14] == 0)
    return 0;
  return accept(new_record, "html", data_check_html);
}

// Two-digit (or four-digit) decimal field at s; false when a character is not a digit.
bool read_digits(const uint8_t *s, unsigned n, int *out) {
  // Builds the value from the left: "2023" gives 2, 20, 202, 2023. The caller must make sure that
  // n bytes are readable. On failure *out is left unset.
  int v = 0;
  for (unsigned i = 0; i < n; i++) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    v = v * 10 + (s[i] - '0');
  }
  *out = v;
  return true;
}

// The start of the first event of a calendar ("DTSTART...:20230415T093000") as local time; 0 when
// it is missing or unreadable.
int64_t calendar_start(const uint8_t *buffer, unsigned buffer_size) {
  const long at = find_bytes(buffer, buffer_size, "DTSTART", 7);
  if (at < 0)
    return 0;
  // Parameters may stand between the name and its colon, as in "DTSTART;VALUE=DATE-TIME:". The
  // search starts at the name, so colon is relative to at, not to the buffer.
  const long colon = find_bytes(buffer + at, buffer_size - (unsigned)at, ":", 1);
  if (colon < 0)
    return 0;
  // With at = 100 and a plain "DTSTART:", colon is 7 and the value starts at 108.
  const unsigned s = (unsigned)(at + colon + 1);
  // The value takes 15 bytes: 8 for the date, the 'T' and 6 for the time.
  if (s + 15 > buffer_size)
    return 0;
  const uint8_t *p = buffer + s;
  int year, mon, day, hour, min, sec;
  // The chain stops at the first bad field, so the six numbers are used only when all were read. A
  // date without a time fails at p[8] and gives 0.
  if (!read_digits(p, 4, &year) || !read_digits(p + 4, 2, &mon) || !read_digits(p + 6, 2, &day) || p[8] != 'T' ||
      !read_digits(p + 9, 2, &hour) || !read_digits(p + 11, 2, &min) || !read_digits(p + 13, 2, &sec))
    return 0;
  return local_time_of(year, mon, day, hour, min, sec);
}

int check_ics(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *,
              carve_record_t *new_record) {
  if (buffer_size <= 15 || buffer[15] == 0)
    return 0;
  accept(new_record, "ics", data_check_text);
  // Set after accept, which resets the record. It is 0 when no start time could be read.
  new_record->mtime = calendar_start(buffer, buffer_size);
  return 1;
}

// Serves all the mail_starts. Besides the matched signature it wants 64 bytes without a zero, and
// it refuses while an mbox is being carved, so that the messages inside do not split it.
int check_mbox(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *current,
               carve_record_t *new_record) {
  if (carving_mbox(current) || !all_non_zero(buffer, buffer_size, 64))
    return 0;
  // An mbox separator line: "From " and the sender's address (or the mail system's own name).
  if (std::memcmp(buffer, "From ", 5) == 0 && std::memcmp(buffer, "From MAILER-DAEMON ", 19) != 0) {
    unsigned i = 5;
    // An '@' must come before the first space. In "From here on" the scan stops at the space at
    // index 9, so ordinary prose is refused.
    while (i < 200 && i < buffer_size && buffer[i] != ' ' && buffer[i] != '@')
      i++;
    if (i >= 200 || i >= buffer_size || buffer[i] != '@')
      return 0;
  }
  return accept(new_record, "mbox", data_check_text);
}

// Perl and Java both use this opening word, so the statement must first prove complete and the
// text after it then decides between the two.
int check_package(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *,
                  carve_record_t *new_record) {
  const unsigned limit = buffer_size < 128 ? buffer_size : 128;
  unsigned i = 0;
  // The semicolon must come before the first line feed and within 128 bytes; a sentence that
  // merely starts with "package" usually fails here.
  while (i < limit && buffer[i] != ';' && buffer[i] != '\n')
    i++;
  if (i == limit || buffer[i] != ';')
    return 0;
  const unsigned head = buffer_size < 2048 ? buffer_size : 2048;
  // One of these words in the first 2048 bytes is enough for Java; without them the file is taken
  // as a Perl module.
  const bool java = contains(buffer, head, "class") || contains(buffer, head, "private static") ||
                    contains(buffer, head, "public interface");
  return accept(new_record, java ? "java" : "pm", data_check_text);
}

// Rich text found while a format_doc file is being carved is taken as part of that file.
int check_rtf(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *current,
              carve_record_t *new_record) {
  if (!all_non_zero(buffer, buffer_size, 16) || carving_format(current, &format_doc))
    return 0;
  return accept(new_record, "rtf", data_check_text);
}

int check_smil(const uint8_t *, unsigned, unsigned, const carve_record_t *, carve_record_t *new_record) {
  return accept(new_record, "smil", data_check_text);
}

// "solid " is also an ordinary English word, so a facet line must appear in the first 512 bytes.
int check_stl(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *,
              carve_record_t *new_record) {
  if (!contains(buffer, buffer_size < 512 ? buffer_size : 512, "facet normal"))
    return 0;
  return accept(new_record, "stl", data_check_text);
}

struct xml_dialect {
  const char *tag; // lower case; compared ignoring case
  const char *extension;
  // Null leaves the record without a data check, as for "prproj".
  data_check_fn check;
};

// The first of these tags in the document names its dialect.
const xml_dialect xml_dialects[] = {
    {"<grisbi>", "gsb", data_check_text},
    {"<collection type=\"gc", "gcs", data_check_text},
    {"<html", "html", data_check_html},
    {"<version>qbfsd", "fst", data_check_text},
    {"<svg", "svg", data_check_text},
    {"<!doctype plist ", "plist", data_check_text},
    {"<premieredata version=", "prproj", nullptr},
    {"<scribus", "sla", data_check_text},
    {"<fictionbook", "fb2", data_check_text},
};

// Tries every dialect at each '<' in turn, so the position in the document decides before the
// order of the table: with "<svg" ahead of "<html" the result is svg, although html is listed
// first.
int check_xml(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *,
              carve_record_t *new_record) {
  const uint8_t *p = buffer;
  const uint8_t *end = buffer + buffer_size;
  // When p reaches end the length is zero, memchr returns null and the loop ends.
  while ((p = static_cast<const uint8_t *>(std::memchr(p, '<', (size_t)(end - p)))) != nullptr) {
    const unsigned left = (unsigned)(end - p);
    for (const xml_dialect &d : xml_dialects) {
      // The comparison with left keeps a tag cut off by the end of the block from being read past
      // it.
      const unsigned n = (unsigned)std::strlen(d.tag);
      if (n <= left && equal_ignore_case(p, d.tag, n))
        return accept(new_record, d.extension, d.check);
    }
    // Steps past this '<'; otherwise memchr would find the same one again.
    p++;
  }
  // No known tag in the block, so it stays plain XML.
  return accept(new_record, "xml", data_check_text);
}

// The signature covers bytes 0 to 54. Byte 55 is not tested, and byte 56 must be a decimal digit.
int check_hex_text(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *,
                   carve_record_t *new_record) {
  if (buffer_size <= 56 || buffer[56] < '0' || buffer[56] > '9')
    return 0;
  return accept(new_record, "ttd", data_check_hex_text);
}

int check_xmp(const uint8_t *buffer, unsigned buffer_size, unsigned, const carve_record_t *current,
              carve_record_t *new_record) {
  // A TIFF or PDF keeps its XMP packet inside.
  if (buffer_size <= 35 || buffer[35] == 0 || carving_format(current, &format_tif) ||
      carving_format(current, &format_pdf))
    return 0;
  return accept(new_record, "xmp", data_check_text);
}

// ---------------------------------------------------------------------------------------------
// "txt": text recognised by its content

constexpr unsigned text_window = 2048; // bytes of the block the content tests look at
// Serves two purposes: decoding gives up when this many characters hold no line feed, and
// early_lines counts the line feeds within it.
constexpr unsigned line_feed_window = 512;

struct script_prefix {
  const char *prefix; // lower case; compared ignoring case
  unsigned length;
  const char *extension;
};

// These are tried before the safe_header_only test, so they also count when only safe headers are
// wanted.
const script_prefix script_prefixes[] = {
    {"@echo off", 9, "bat"},
    {"<%@ language=\"vbscript", 22, "asp"},
    {"version 4.00\r\nbegin", 19, "vb"},
    {"begin:vcard", 11, "vcf"},
};

// A mail message saved with its byte count on the first line: the count, a line feed, the message.
int check_counted_mail(const uint8_t *buffer, unsigned buffer_size, const carve_record_t *current,
                       carve_record_t *new_record) {
  unsigned k = 0;
  uint64_t v = 0;
  // Ten digits at most, so v cannot overflow 64 bits.
  while (k < 10 && k < buffer_size && buffer[k] >= '0' && buffer[k] <= '9') {
    v = v * 10 + (uint64_t)(buffer[k] - '0');
    k++;
  }
  // The 15 bytes are the line feed and the 14 of "Received: from", the longer of the two strings
  // compared below.
  if (k == 0 || k + 15 > buffer_size || buffer[k] != '\n')
    return 0;
  const uint8_t *mail = buffer + k + 1;
  if (std::memcmp(mail, "Return-Path: ", 13) != 0 && std::memcmp(mail, "Received: from", 14) != 0)
    return 0;
  if (carving_mbox(current))
    return 0;
  accept(new_record, "emlx", nullptr);
  // The digits, the line feed and the message: "1234" on the first line gives 4 + 1234 + 1 = 1239.
  new_record->expected_size = k + v + 1;
  return 1;
}

// Interpreter named on a script's first line.
const char *script_interpreter(const uint8_t *buffer, unsigned buffer_size) {
  // Only the first line counts, or the first 510 bytes when no line feed is found there, so a name
  // later in the script has no effect.
  const unsigned limit = buffer_size < 510 ? buffer_size : 510;
  const void *lf = std::memchr(buffer, '\n', limit);
  const unsigned line = lf != nullptr ? (unsigned)(static_cast<const uint8_t *>(lf) - buffer) : limit;
  if (contains(buffer, line, "perl"))
    return "pl";
  if (contains(buffer, line, "python"))
    return "py";
  if (contains(buffer, line, "ruby"))
    return "rb";
  // The caller then goes on to the content tests.
  return nullptr;
}

// Picture metadata that holds text of its own.
bool jpeg_metadata_text(const uint8_t *buffer, unsigned buffer_size) {
  // The switch below must have a case for the first byte of each mark; a mark without one would
  // never be compared.
  static const char *const marks[] = {"8BIM",   "adobe",            "exif:",         "<rdf:",
                                      "<?xpacket", "<dict>", "xmp:CreatorTool>", "[camera info]"};
  for (unsigned i = 0; i < buffer_size; i++) {
    // Passes over most bytes without trying the marks. The bytes are the raw block, not the
    // lower-cased text, so the case of the marks matters.
    switch (buffer[i]) {
    case '8':
    case 'a':
    case 'e':
    case '<':
    case 'x':
    case '[':
      break;
    default:
      continue;
    }
    for (const char *m : marks) {
      const unsigned n = (unsigned)std::strlen(m);
      if ((uint8_t)m[0] == buffer[i] && i + n <= buffer_size && std::memcmp(buffer + i, m, n) == 0)
        return true;
    }
  }
  return false;
}

// What the content tests measure over the decoded text, in one pass.
struct text_measures {
  unsigned indented_lines = 0; // line feeds followed by six spaces
  unsigned lines = 0;          // line feeds
  unsigned early_lines = 0;    // line feeds in the first 512 bytes
  // Ten or more lines with the same number of semicolons, at least one in each.
  bool csv = false;
  bool lone_cr = false;        // a carriage return not followed by a line feed
  long html_at = -1;           // first "<html"
  double coincidence = 0;      // chance that two bytes picked at random are equal
  // These flags are set once their mark is seen anywhere in the measured text and are not cleared
  // again.
  bool autorun = false, php = false, tex = false, include = false, jsp = false, asp = false;
  bool java = false, class_word = false, integer = false, lilypond = false, comment = false, html_break = false;
};

// Also allows i at or past the end of the text, which happens when measure looks at the byte after
// a final line feed.
bool at(const uint8_t *t, unsigned n, unsigned i, const char *s, unsigned m) {
  return i + m <= n && std::memcmp(t + i, s, m) == 0;
}

// Expects text whose ASCII letters are already lower case, as header_check_txt prepares it, so the
// marks are written in lower case only.
text_measures measure(const uint8_t *t, unsigned n) {
  text_measures m;
  unsigned counts[256] = {};
  // -1 means that no line has ended yet, so the first line has nothing to be compared with.
  int previous_semicolons = -1;
  unsigned semicolons = 0;
  bool same_semicolons = true;
  for (unsigned i = 0; i < n; i++) {
    const uint8_t c = t[i];
    counts[c]++;
    switch (c) {
    case '\n':
      m.lines++;
      if (i < line_feed_window)
        m.early_lines++;
      if (at(t, n, i + 1, "      ", 6))
        m.indented_lines++;
      // Each finished line is compared with the one before it, so a single difference rules out
      // csv for the whole text.
      if (previous_semicolons >= 0 && (int)semicolons != previous_semicolons)
        same_semicolons = false;
      previous_semicolons = (int)semicolons;
      semicolons = 0;
      break;
    case '\r':
      if (i + 1 >= n || t[i + 1] != '\n')
        m.lone_cr = true;
      break;
    case ';':
      semicolons++;
      break;
    case '[':
      m.autorun = m.autorun || at(t, n, i, "[autorun]", 9);
      break;
    case '<':
      m.php = m.php || at(t, n, i, "<?php", 5);
      m.jsp = m.jsp || at(t, n, i, "<%@", 3) || at(t, n, i, "<%=", 3);
      m.asp = m.asp || at(t, n, i, "<% ", 3);
      // Keeps the first position, which header_check_txt later compares with a limit.
      if (m.html_at < 0 && at(t, n, i, "<html", 5))
        m.html_at = i;
      m.html_break = m.html_break || at(t, n, i, "<br>", 4) || at(t, n, i, "<p>", 3);
      break;
    case '\\':
      m.tex = m.tex || at(t, n, i, "\\begin{", 7);
      m.lilypond = m.lilypond || at(t, n, i, "\\score {", 8);
      break;
    case '#':
      m.include = m.include || at(t, n, i, "#include", 8);
      break;
    case 'p':
      m.java = m.java || at(t, n, i, "private static", 14) || at(t, n, i, "public interface", 16);
      break;
    case 'c':
      m.class_word = m.class_word || at(t, n, i, "class", 5);
      break;
    case 'i':
      m.integer = m.integer || at(t, n, i, "integer", 7);
      break;
    case '/':
      m.comment = m.comment || at(t, n, i, "/*", 2);
      break;
    default:
      break;
    }
  }
  // Text after the last line feed is not compared, so a row cut off by the window does no harm.
  // Ten lines like "a;b;c" have two semicolons each and pass.
  m.csv = same_semicolons && m.lines >= 10 && previous_semicolons >= 1;
  double sum = 0;
  for (unsigned c : counts)
    if (c > 1)
      sum += (double)c * (double)(c - 1);
  // For "aab" the sum is 2 * 1 = 2, and 2 / 3 / 2 gives 0.33. Dividing as double avoids overflow,
  // and the test on n avoids a division by zero.
  m.coincidence = n > 1 ? sum / n / (n - 1) : 1.0;
  return m;
}

// An ini file's first line: "[" + a name of letters, digits, spaces or bytes >= 0x80 + "]".
bool ini_section_line(const uint8_t *t, unsigned n) {
  if (n == 0 || t[0] != '[')
    return false;
  unsigned i = 1;
  // Capitals need no test here because the text is already lower case.
  while (i < n && ((t[i] >= 'a' && t[i] <= 'z') || (t[i] >= '0' && t[i] <= '9') || t[i] == ' ' || t[i] >= 0x80))
    i++;
  // The name needs at least three characters: "[ab]" stops with i = 3, and i - 1 = 2 is refused,
  // while "[abc]" passes.
  if (i >= n || t[i] != ']' || i - 1 <= 2)
    return false;
  i++;
  return (i < n && t[i] == '\n') || (i + 1 < n && t[i] == '\r' && t[i + 1] == '\n');
}

// The kind of text, or null to refuse.
const char *classify(const uint8_t *t, unsigned n, const text_measures &m, bool carving_any) {
  // The order below decides when several marks are present: a text with both "<?php" and "<html"
  // is php.
  if (m.autorun)
    return "inf";
  if (n > 50 && ini_section_line(t, n))
    return "ini";
  if (m.php)
    return "php";
  if (m.csv)
    return "csv";
  if (m.tex)
    return "tex";
  if (m.include)
    return "c";
  if (n > 20 && m.jsp)
    return "jsp";
  if (n > 20 && m.asp)
    return "asp";
  if (m.html_at >= 0)
    return "html";
  // The word "class" alone is weak evidence, so while another file is being carved it counts only
  // in texts of at least 100 characters.
  if (m.java || (m.class_word && (n > 99 || !carving_any)))
    return "java";
  // Lines indented by six spaces are the layout of fixed-form Fortran; the word "integer" must
  // support it.
  if (m.indented_lines > 10 && m.coincidence < 0.9 && m.integer)
    return "f";
  if (m.lilypond)
    return "ly";
  if (m.comment && n > 50)
    return "h";
  // Without a telling mark the text must be long enough and look like language. A run of one
  // repeated byte scores 1.0 and is too uniform; 64 values used evenly score about 0.016 and are
  // too random.
  if (n < 100 || m.coincidence < 0.03 || m.coincidence > 0.9)
    return nullptr;
  if (n >= 2 && t[0] == '{' && t[1] == '"')
    return "json";
  return "txt";
}

int header_check_txt(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  // A refusal here is not final: text that starts with a digit goes on to the tests below.
  if (buffer[0] >= '0' && buffer[0] <= '9' && check_counted_mail(buffer, buffer_size, current, new_record))
    return 1;
  for (const script_prefix &s : script_prefixes) {
    if (s.length < buffer_size && equal_ignore_case(buffer, s.prefix, s.length)) {
      if (buffer[s.length] == 0)
        return 0;
      return accept(new_record, s.extension, data_check_text);
    }
  }
  if (buffer[0] == '#' && buffer[1] == '!') {
    const char *ext = script_interpreter(buffer, buffer_size);
    if (ext != nullptr)
      return accept(new_record, ext, data_check_text);
  }
  // What follows judges content rather than a fixed start, so it is skipped when only safe headers
  // are wanted.
  if (safe_header_only)
    return 0;

  // Text inside another file starts no candidate, except a document's or a page's own text and
  // text after a picture's header.
  bool in_document = false, in_text = false, in_picture = false;
  // When nothing is being carved the three flags stay false and the extra conditions at the end do
  // not apply.
  if (carving(current)) {
    const format_descriptor_t *f = current->stats->format;
    if (f == &format_doc) {
      if (std::strstr(current->name, ".doc") == nullptr)
        return 0;
      in_document = true;
    } else if (f == &format_txth || f == &format_txt) {
      if (std::strstr(current->name, ".html") == nullptr)
        return 0;
      in_text = true;
    } else if (f == &format_jpg) {
      // Below its minimum size the picture is still in its header, where text is not a new file.
      if (current->size < current->min_size)
        return 0;
      in_picture = true;
    } else {
      return 0;
    }
  }

  // Decode; most blocks that are not text stop within a few bytes, and text without a line feed
  // in its first 512 bytes stops there.
  uint8_t text[text_window];
  const unsigned limit = buffer_size < text_window ? buffer_size : text_window;
  // n counts characters written and i bytes read. A character of several bytes becomes one byte of
  // text, so the two can drift apart.
  unsigned n = 0;
  bool line_feed = false;
  for (unsigned i = 0; i < limit;) {
    const uint8_t b = buffer[i];
    unsigned used = 1;
    int c;
    if (b < 0x80) {
      // A byte that is not text ends the decoding but does not refuse the block; what was decoded
      // so far is still judged.
      if (!is_text_char(b))
        break;
      // Lower-casing here lets the later tests find their marks in any mix of cases.
      c = b >= 'A' && b <= 'Z' ? b + 32 : b;
    } else {
      c = decode_text_char(buffer + i, limit - i, &used);
      if (c < 0)
        break;
    }
    text[n++] = (uint8_t)c;
    i += used;
    if (c == '\n')
      line_feed = true;
    else if (!line_feed && n >= line_feed_window)
      return 0;
  }
  // The minimum length also covers the four-byte comparison with "rem " below.
  if (n < 10 || !line_feed)
    return 0;
  if (in_picture && jpeg_metadata_text(buffer, buffer_size))
    return 0;

  const text_measures m = measure(text, n);
  const char *ext;
  // A leading remark settles the kind, so such a file may be shorter than the 100 characters
  // classify asks of plain text.
  if (std::memcmp(text, "rem ", 4) == 0) {
    ext = "bat";
  } else {
    ext = classify(text, n, m, carving(current));
    if (ext == nullptr)
      return 0;
    // Line-break or paragraph tags turn only otherwise plain text into html; a more specific kind
    // is kept.
    if (std::strcmp(ext, "txt") == 0 && m.html_break)
      ext = "html";
  }
  // Inside a document the text must be varied, use no lone carriage returns and have two line
  // feeds early on before it counts as a file of its own.
  if (in_document && (m.coincidence > 0.2 || m.lone_cr || m.early_lines < 2))
    return 0;
  // Inside carved text only a new page counts: "<html" must start at position 506 or earlier, as
  // 506 + 5 = 511.
  if (in_text && (m.html_at < 0 || m.html_at + 5 > 511))
    return 0;
  return accept(new_record, ext, std::strcmp(ext, "html") == 0 ? data_check_html : data_check_text);
}

// Every byte value, for the one-byte signatures.
struct all_bytes {
  // Wrapped in a struct because a function cannot return a plain array.
  uint8_t v[256];
};
constexpr all_bytes make_all_bytes() {
  all_bytes a{};
  for (int i = 0; i < 256; i++)
    a.v[i] = (uint8_t)i;
  return a;
}
// Has static storage, so the pointers handed out at registration stay valid.
constexpr all_bytes byte_values = make_all_bytes();

} // namespace

// Lengths are passed without the terminating zero, so a signature can be followed by any byte; the
// checks decide what may come next.
void register_txth(format_stats_t *stats) {
  for (const header_line &h : header_lines)
    add_header_check(0, h.signature, h.length, check_header_line, stats);
  // The only signature here that is not at offset 0; check_dc tests the bytes in front of it.
  add_header_check(4, "SC V10", 6, check_dc, stats);
  add_header_check(0, "DatasetHeader Begin", 19, check_ers, stats);
  add_header_check(0, doctype_html, 14, check_doctype_html, stats);
  add_header_check(0, doctype_html_upper, 14, check_doctype_html, stats);
  add_header_check(0, "BEGIN:VCALENDAR", 15, check_ics, stats);
  for (const char *m : mail_starts)
    add_header_check(0, m, (unsigned)std::strlen(m), check_mbox, stats);
  add_header_check(0, "package ", 8, check_package, stats);
  add_header_check(0, "package\t", 8, check_package, stats);
  add_header_check(0, "{\\rtf", 5, check_rtf, stats);
  add_header_check(0, "<smil>", 6, check_smil, stats);
  add_header_check(0, "solid ", 6, check_stl, stats);
  add_header_check(0, xml_start, 14, check_xml, stats);
  add_header_check(0, xml_start_bom, 17, check_xml, stats);
  add_header_check(0, hex_text_start, 55, check_hex_text, stats);
  add_header_check(0, xmp_start, 35, check_xmp, stats);
}

// Plain text has no signature, so the check is registered for every byte that can start it. The
// lead bytes below are skipped when is_text_char already covers them, which keeps a byte from
// being registered twice.
void register_txt(format_stats_t *stats) {
  for (int c = 0; c < 256; c++)
    if (is_text_char((uint8_t)c))
      add_header_check(0, &byte_values.v[c], 1, header_check_txt, stats);
  // UTF-8 lead bytes of Latin and typographic characters (0xE2 is a text character already).
  for (uint8_t lead : {0xC2, 0xC3, 0xC5, 0xC6, 0xCB, 0xE2})
    if (!is_text_char(lead))
      add_header_check(0, &byte_values.v[lead], 1, header_check_txt, stats);
}
