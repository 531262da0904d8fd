// Text candidates: files with a known header line ("tx?"), text recognised by its content ("txt"),
// and where the text ends.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <string>

#include "carve/formats/format_list.h"
#include "handler_harness.h"

namespace {

// Checks which texts the two text formats accept, which extension they give and at which byte the
// text ends. Tests that go through run_text() let both formats compete, while those that call
// run_handler() with one format pin down what it accepts by itself. prose() supplies neutral text
// to put around the bytes under test. A carving object plays the file already being carved: its
// record is passed by address as current, so the object must outlive the call, and the same text
// can be accepted alone yet refused inside another file. The last test carves several samples out
// of one image.
const unsigned block_sizes[] = {512u, 4096u};
const std::vector<const format_descriptor_t *> text_formats = {&format_txth, &format_txt};

// A file being carved when the header is met.
struct carving {
  format_stats_t stats;
  carve_record_t record{};
  // By default the carved file is far past its minimum, 65536 bytes against 0. The two picture
  // records in the InsideOtherFiles test pass their own sizes, because there the minimum matters.
  carving(const format_descriptor_t *format, const char *name, const char *extension, uint64_t size = 65536,
          uint64_t min_size = 0)
      : stats{0, 0, format} {
    // The reset comes before the fields are filled, so the values set below are the last ones
    // written.
    reset_carve_record(&record);
    record.stats = &stats;
    std::strcpy(record.name, name);
    record.extension = extension;
    record.size = size;
    record.min_size = min_size;
    record.blocksize = 512;
  }
  // A copied object would hold a record whose stats pointer still leads to the stats of the source
  // object, so copying is ruled out.
  carving(const carving &) = delete;
  carving &operator=(const carving &) = delete;
};

// Both text formats registered, as in a real run.
handler_outcome run_text(const bytes &b, unsigned blocksize = 512, const carve_record_t *current = nullptr,
                         unsigned safe_header_only = 0) {
  // format_txt is the format named here, but .formats registers both, so either may recognise the
  // text. The outcome's format field tells which one did: backup.sh comes back as "tx?", story.txt
  // as "txt".
  return run_handler(format_txt, b,
                     {.blocksize = blocksize, .safe_header_only = safe_header_only, .current = current,
                      .formats = text_formats});
}

// Lines of prose with none of the words the content tests look for.
std::string prose(size_t at_least) {
  static const char *const lines[] = {
      "The keeper wrote the hour, the wind and the state of the sea in his book.\n",
      "On calm nights he wrote about the lamps, the oil and the gulls below.\n",
      "In the winter of the great storm no boat left the harbour for eleven days.\n",
      "His daughter later read the books aloud to her children by the fire.\n",
  };
  std::string s;
  // Whole lines are added until the size is reached, so the result can be longer than asked for
  // and ends with a line feed. Asking for 300 gives the four lines, 288 bytes, and the first one
  // again: 362. Tests therefore take the real size from the string.
  for (size_t i = 0; s.size() < at_least; i++)
    s += lines[i % 4];
  return s;
}

TEST(TxtSamples, ExtensionAndExactLengthAtBothBlockSizes) {
  struct sample_case {
    const char *file;
    const char *extension;
    const char *format; // which of the two descriptors recognises it
    uint64_t length;
  };
  const sample_case cases[] = {
      {"text/backup.sh", "sh", "tx?", 349},
      {"text/story.txt", "txt", "txt", 1349},
      {"text/note.rtf", "rtf", "tx?", 3158},
      {"text/note.html", "html", "tx?", 1026},
      {"text/inventory.xml", "xml", "tx?", 281},
      {"text/graph.svg", "svg", "tx?", 2572},
      {"text/settings.plist", "plist", "tx?", 436},
      {"text/stock.csv", "csv", "txt", 404},
      {"text/mail.mbox", "mbox", "tx?", 494},
      {"text/events.ics", "ics", "tx?", 384},
  };
  for (const auto &c : cases) {
    const bytes file = load_sample(c.file);
    // The expected lengths are whole file sizes. Without this check a changed sample would look
    // like a text end found at the wrong byte.
    ASSERT_EQ(file.size(), c.length) << c.file;
    for (unsigned bs : block_sizes) {
      const handler_outcome o = run_text(file, bs);
      EXPECT_EQ(o.extension, c.extension) << c.file << " bs " << bs;
      EXPECT_EQ(o.format, c.format) << c.file;
      EXPECT_EQ(o.length, c.length) << c.file << " bs " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.file << " bs " << bs << ": " << harness_end_name(o.end);
    }
  }
}

TEST(TxtSamples, CalendarTakesItsFirstEventStart) {
  const handler_outcome o = run_text(load_sample("text/events.ics"));
  // The expected time goes through mktime as local time, so the test does not depend on the time
  // zone it runs in. A tm_isdst of -1 leaves it to the library whether summer time applies, and
  // tm_mon counts from 0, so 3 is April.
  std::tm tm{};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 3;
  tm.tm_mday = 15;
  tm.tm_hour = 9;
  tm.tm_min = 30;
  tm.tm_isdst = -1;
  EXPECT_EQ(o.mtime, (int64_t)std::mktime(&tm));
  // No readable start: no time.
  EXPECT_EQ(run_text(bytes_of("BEGIN:VCALENDAR\r\nDTSTART:2023-04-15\r\nEND:VCALENDAR\r\n")).mtime, 0);
}

TEST(TxtEnd, LastBlockNeedsTenTextBytes) {
  const bytes story = load_sample("text/story.txt");
  struct end_case {
    size_t keep;
    uint64_t length;
  };
  // Five text bytes in the last block are not enough to count: the text ends with the block before.
  const end_case cases[] = {{1024 + 5, 1024}, {1024 + 9, 1024}, {1024 + 10, 1034}, {1024 + 25, 1049}, {1024, 1024}};
  // The story has 1349 bytes, more than any of the cuts, so the kept part is real text up to its
  // last byte. The third 512-byte block begins at 1024: nine bytes in it are dropped and the
  // length stays 1024, ten are kept and give 1034. A cut at 1024 itself leaves no partial block to
  // judge.
  for (const auto &c : cases) {
    const handler_outcome o = run_text(truncated(story, c.keep), 512);
    EXPECT_EQ(o.extension, "txt") << c.keep;
    EXPECT_EQ(o.length, c.length) << c.keep;
    EXPECT_EQ(o.end, END_STOP) << c.keep;
  }
}

TEST(TxtEnd, TextRunAcrossCharactersAndBlocks) {
  const std::string english = prose(300);
  struct run_case {
    const char *what;
    bytes file;
  };
  // U+4E01 (E4 B8 81) across the boundary of the first two 512-byte blocks: the bytes that finish it
  // are no text characters of their own.
  std::string split_one = prose(600), split_two = prose(600);
  // Three bytes replace three, so the size stays the same. At 510 the first block ends with E4 B8
  // and the second begins with 81; at 511 it ends with E4 and the second begins with B8 81. Since
  // 81 by itself stops a text, as the stop list below shows, the unfinished character has to be
  // carried over the boundary or the length would come out too short.
  split_one.replace(510, 3, "\xE4\xB8\x81");
  split_two.replace(511, 3, "\xE4\xB8\x81");
  // The Windows Western row is not valid UTF-8: E9 is followed by a blank, E8 by an m, and 80
  // stands alone. Each has to count as a character of its own, so the run may not end at the first
  // byte that fails as UTF-8.
  const run_case cases[] = {
      {"Chinese after English", bytes_of(english + "数据恢复说明：请先备份。\n" + english)},
      {"Cyrillic and Greek", bytes_of(english + "Резервная копия, αντίγραφο.\n" + english)},
      {"emoji", bytes_of(english + "Done \xF0\x9F\x91\x8D\n" + english)},
      {"two bytes of a character before the block boundary", bytes_of(split_one)},
      {"one byte of a character before the block boundary", bytes_of(split_two)},
      {"Windows Western bytes", bytes_of(english + "Caf\xE9 cr\xE8me \x80 5\n" + english)},
  };
  for (const auto &c : cases) {
    for (unsigned bs : block_sizes) {
      const handler_outcome o = run_text(c.file, bs);
      EXPECT_EQ(o.extension, "txt") << c.what;
      EXPECT_EQ(o.length, c.file.size()) << c.what << " bs " << bs;
    }
  }
  // Bytes that are no text end it: a zero, unused code page bytes, a broken sequence. (A broken
  // three-byte sequence such as E6 95 "(" is three Windows Western characters, so text.)
  for (const std::string &stop : {std::string("\0", 1), std::string("\x81"), std::string("\x8F"),
                                  std::string("\xC3("), std::string("\xFF")}) {
    // English text stands on both sides of the stop bytes, so a length of 362 shows that the run
    // ends right before them and does not resume behind them. The zero is built with an explicit
    // length of 1, since a string made from the plain literal would be empty.
    const bytes file = bytes_of(english + stop + english);
    EXPECT_EQ(run_text(file).length, english.size()) << (int)(uint8_t)stop[0];
  }
}

TEST(TxtEnd, HtmlEndsAfterItsClosingTagAndLineEnd) {
  const std::string head = "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head><title>Quarterly report - 季度报告</title>"
                           "</head>\n<body>\n<p>" +
                           prose(700) + "季度报告</p>\n</body>\n";
  struct html_case {
    const char *what;
    std::string tail;   // after head
    std::string after;  // bytes after the page
    size_t page_length; // from the end of head
  };
  // page_length counts the 7 bytes of the tag plus a line end that follows it directly: 8 with a
  // line feed, 9 with CR LF. In the last row a blank comes between them, so the line end no longer
  // belongs to the page and the length stays 7.
  const html_case cases[] = {
      {"line feed", "</html>\n", "", 8},
      {"CR LF", "</html>\r\n", "", 9},
      {"nothing after", "</html>", "", 7},
      {"upper case", "</HTML>\n", "", 8},
      {"text after", "</html>\n", "more text that is no part of the page\n", 8},
      {"blank after", "</html> \n", "", 7},
  };
  for (const auto &c : cases) {
    const bytes file = bytes_of(head + c.tail + c.after);
    for (unsigned bs : block_sizes) {
      const handler_outcome o = run_text(file, bs);
      EXPECT_EQ(o.extension, "html") << c.what;
      EXPECT_EQ(o.length, head.size() + c.page_length) << c.what << " bs " << bs;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    }
  }
  // The closing tag or its line end at the end of a block: decided with the next block.
  struct boundary_case {
    const char *what;
    size_t tag_end; // offset just after "</html>"
    std::string eol;
  };
  const boundary_case edges[] = {
      {"tag ends the block", 1024, "\n"},      {"CR ends the block", 1023, "\r\n"},
      {"tag across the blocks", 1027, "\r\n"}, {"tag ends the block, no line end", 1024, ""},
  };
  for (const auto &e : edges) {
    std::string page = "<!DOCTYPE html>\n<html>\n<body>\n" + prose(e.tag_end);
    // The page is cut to tag_end - 8 bytes, in mid-sentence if need be, so that the 8 bytes of
    // "\n</html>" end exactly at tag_end. With 1023 the CR is the last byte of the second block
    // and the line feed opens the third; with 1027 the tag covers bytes 1020 to 1026, across the
    // boundary at 1024.
    page.resize(e.tag_end - 8);
    page += "\n</html>" + e.eol;
    const handler_outcome o = run_text(bytes_of(page), 512);
    // The row without a line end must still give 1024, although the decision waits for a block
    // that holds nothing of the page.
    EXPECT_EQ(o.length, page.size()) << e.what;
    EXPECT_EQ(o.end, END_STOP) << e.what;
  }
}

TEST(TxtEnd, HexTextEndsAtTheFirstOtherByte) {
  const std::string head = "FF 09 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FFFF 00";
  const std::string body = " 12 0A 0B 1C\n";
  std::string text = head;
  // The head has 55 bytes, so the blank of the first body line falls on byte 55 and its digit on
  // 56. 112 lines of 13 bytes bring the text to 1511, inside the third block. The Z that follows
  // is no hex digit, and the length has to stop before it.
  while (text.size() < 1500)
    text += body;
  const handler_outcome o = run_text(bytes_of(text + "Zend\n"), 512);
  EXPECT_EQ(o.extension, "ttd");
  EXPECT_EQ(o.length, text.size());
  // Byte 56 must be a digit.
  EXPECT_EQ(run_handler(format_txth, bytes_of(head + "  x\n")).end, END_REFUSED);
}

TEST(TxthHeader, HeaderLineRows) {
  struct row_case {
    std::string text;
    const char *extension; // "" = refused
  };
  // format_txth runs alone, so an empty extension means that it refused the text, not that the
  // other format took it. The two "SC V10" rows show that the number in front matters: 00 is
  // accepted, 12 is not. The last two rows give their length explicitly to keep their zero bytes,
  // which stand where the line end belongs.
  const row_case cases[] = {
      {"#!/bin/bash\necho hello\n", "sh"},
      {"#!/bin/ksh\nprint hello\n", "sh"},
      {"VERSION 1.0 CLASS\r\nBEGIN\r\n  MultiUse = -1\r\nEND\r\n", "cls"},
      {"TABLE\r\n0,1\r\n\"EXCEL\"\r\n", "dif"},
      {"{\"title\":\"\",\"id\":1,\"dateAdded\":1681551000000000,\"children\":[]}", "json"},
      {"\n\\version \"2.18.2\"\n{ c'4 d' e' }\n", "ly"},
      {"-- MySQL dump 10.13  Distrib 8.0.32\n", "sql"},
      {"--\r\n-- PostgreSQL database cluster dump\r\n--\r\n", "sql"},
      {"REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software]\r\n", "reg"},
      {"DEFAULT\r\n1 2 3\r\n", "snz"},
      {"[InternetShortcut]\r\nURL=http://example.org/\r\n", "url"},
      {"<?wpl version=\"1.0\"?>\n<smil>\n", "wpl"},
      {"({\"windows\":[{\"tabs\":[{\"entries\":[{\"url\":\"http://example.org/\"}]}]}]})", "sessionstore.js"},
      {"Model {\n  Name \"backup\"\n}\n", "mdl"},
      {"DatasetHeader Begin\n  Version = \"7.0\"\n", "ers"},
      {"00\n\nSC V10\nsample data\n", "dc"},
      {"12\n\nSC V10\nsample data\n", ""},
      {"<smil>\n<body/>\n</smil>\n", "smil"},
      {std::string("REGEDIT4\0\0", 10), ""},
      {std::string("#!/bin/sh\0", 10), ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_txth, bytes_of(c.text)).extension, c.extension) << c.text;
}

TEST(TxthHeader, MailScriptsAndModels) {
  // The four "From" rows share this tail, so the sender alone decides: an address with @ or
  // MAILER-DAEMON passes, a lone dash or a name without @ is refused.
  const std::string date = " Sat Apr 15 09:30:00 2023\nFrom: Front Desk <desk@example.org>\nSubject: disks\n\nHi\n";
  struct mail_case {
    std::string text;
    const char *extension;
  };
  // A first word by itself is not enough. "package" gives pm before Perl code and java before a
  // public class, but is refused before a Go function; "solid" passes with a facet line and is
  // refused in an ordinary sentence. The two rows with explicit lengths start out like mail and
  // rich text, but hold a zero at byte 32 and byte 14 and are refused.
  const mail_case cases[] = {
      {"From desk@example.org" + date, "mbox"},
      {"From MAILER-DAEMON" + date, "mbox"},
      {"From -" + date, ""},
      {"From desk.example.org" + date, ""},
      {"Received: from mail.example.org (mail.example.org [192.0.2.1])\n\tby example.org; Sat, 15 Apr 2023\n",
       "mbox"},
      {"Message-ID: <disks@example.org>\nFrom: desk@example.org\nSubject: the backup disks\n\nHello\n", "mbox"},
      {std::string("Message-ID: <disks@example.org>\n\0rest", 37) + std::string(40, 'x'), ""},
      {"package Backup::Disk;\nuse strict;\nsub keep { 7 }\n1;\n", "pm"},
      {"package org.example.backup;\n\npublic class Disk {\n  int keep = 7;\n}\n", "java"},
      {"package main\n\nfunc main() {}\n", ""},
      {"solid cube\n  facet normal 0 0 1\n    outer loop\n", "stl"},
      {"solid colours are nice on a wall\n", ""},
      {"<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core 5.5.0\">\n<rdf:RDF/>\n</x:xmpmeta>\n", "xmp"},
      {std::string("{\\rtf1\\ansi\\de\0", 15) + "ff0 text}", ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_txth, bytes_of(c.text)).extension, c.extension) << c.text;
}

TEST(TxthHeader, RefusedInsideTheFilesThatHoldThem) {
  const carving mbox(&format_txth, "0000010.mbox", "mbox");
  const carving ole(&format_doc, "0000010.doc", "doc");
  const carving tiff(&format_tif, "0000010.tif", "tif");
  const carving pdf(&format_pdf, "0000010.pdf", "pdf");
  const carving zip(&format_zip, "0000010.zip", "zip");
  const bytes page = bytes_of("<!DOCTYPE html>\n<html>\n<body>\n" + prose(200) + "</body>\n</html>\n");
  const bytes mail = bytes_of("From desk@example.org Sat Apr 15 09:30:00 2023\nSubject: disks\n\n" + prose(200));
  const bytes rtf = load_sample("text/note.rtf");
  const bytes xmp = bytes_of("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"XMP Core\">\n<rdf:RDF/>\n</x:xmpmeta>\n");
  struct refusal_case {
    const char *what;
    const bytes *file;
    const carving *current;
    const char *extension;
  };
  // Each kind of text is first tried with nothing being carved, which proves that its header is
  // good, so a later refusal must come from the container. It depends on the pair: a page is
  // refused in a mail box but accepted in a zip, rich text is refused in an OLE2 file but accepted
  // in a PDF, and XMP is refused in a PDF but accepted in a mail box.
  const refusal_case cases[] = {
      {"page, nothing carved", &page, nullptr, "html"},
      {"page inside a mail box", &page, &mbox, ""},
      {"page inside a zip", &page, &zip, "html"},
      {"message, nothing carved", &mail, nullptr, "mbox"},
      {"message inside a mail box", &mail, &mbox, ""},
      {"rtf, nothing carved", &rtf, nullptr, "rtf"},
      {"rtf inside an OLE2 file", &rtf, &ole, ""},
      {"rtf inside a PDF", &rtf, &pdf, "rtf"},
      {"xmp, nothing carved", &xmp, nullptr, "xmp"},
      {"xmp inside a TIFF", &xmp, &tiff, ""},
      {"xmp inside a PDF", &xmp, &pdf, ""},
      {"xmp inside a mail box", &xmp, &mbox, "xmp"},
  };
  for (const auto &c : cases) {
    // A null current means that no file is being carved. Otherwise the record's address is passed,
    // which stays valid because the carving objects live until the test ends.
    const handler_outcome o = run_handler(format_txth, *c.file, {.current = c.current ? &c.current->record : nullptr});
    EXPECT_EQ(o.extension, c.extension) << c.what;
  }
}

TEST(TxthHeader, XmlDialects) {
  const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  struct xml_case {
    std::string text;
    const char *extension;
    int end;
  };
  // The svg row with an html element inside must stay svg, so a later tag may not override the
  // root element. A byte order mark before the declaration does no harm. The prproj row is the one
  // expected to run out of data: its closing tag is there, but is not taken as the end of the
  // file.
  const xml_case cases[] = {
      {decl + "<Grisbi>\n<General/>\n</Grisbi>\n", "gsb", END_STOP},
      {decl + "<collection type=\"GCfilms\" items=\"2\">\n</collection>\n", "gcs", END_STOP},
      {decl + "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<body/>\n</html>\ntail\n", "html",
       END_STOP},
      {decl + "<Version>QBFSD 18</Version>\n", "fst", END_STOP},
      {decl + "<SVG width=\"10\" height=\"10\">\n<html/>\n</SVG>\n", "svg", END_STOP},
      {decl + "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\">\n<plist/>\n", "plist", END_STOP},
      {decl + "<PremiereData Version=\"3\">\n</PremiereData>\n", "prproj", END_OUT_OF_DATA},
      {decl + "<SCRIBUSUTF8NEW Version=\"1.5.8\">\n</SCRIBUSUTF8NEW>\n", "sla", END_STOP},
      {decl + "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\">\n</FictionBook>\n", "fb2",
       END_STOP},
      {decl + "<inventory room=\"2\">\n<disk number=\"1\">accounts</disk>\n</inventory>\n", "xml", END_STOP},
      {"\xEF\xBB\xBF" + decl + "<svg width=\"10\"/>\n", "svg", END_STOP},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_txth, bytes_of(c.text), {.fill_length = 4096});
    EXPECT_EQ(o.extension, c.extension) << c.text;
    EXPECT_EQ(o.end, c.end) << c.text << ": " << harness_end_name(o.end);
  }
  // The page of an XHTML document ends after "</html>" and its line end.
  const std::string xhtml = decl + "<html>\n<body/>\n</html>\n";
  EXPECT_EQ(run_handler(format_txth, bytes_of(xhtml + "tail text\n")).length, xhtml.size());
}

TEST(TxtHeader, EarlyRecognitions) {
  struct early_case {
    std::string text;
    const char *extension;
  };
  // These texts are well under 100 bytes, a size at which the classifier test below expects plain
  // English to be refused, so their opening words must earn the extension. A zero in place of the
  // line end is enough to have "@echo off" refused.
  const early_case cases[] = {
      {"@ECHO OFF\r\ncopy a b\r\n", "bat"},
      {"<%@ Language=\"VBScript\" %>\r\n<% Response.Write(\"hi\") %>\r\n", "asp"},
      {"VERSION 4.00\r\nBegin VB.Form Form1\r\nEnd\r\n", "vb"},
      {"BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Front Desk\r\nEND:VCARD\r\n", "vcf"},
      {std::string("@echo off\0", 10), ""},
      {"#!/usr/bin/perl -w\nprint \"hello\\n\";\n", "pl"},
      {"#!/usr/bin/env python3\nprint('hello')\n", "py"},
      {"#!/usr/bin/ruby\nputs 'hello'\n", "rb"},
      {"REM copies the disks\r\ncopy a b\r\n", "bat"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_txt, bytes_of(c.text)).extension, c.extension) << c.text;
  // A mail message stored with its byte count: the count, a line feed, the message.
  const std::string message = "Return-Path: <desk@example.org>\nSubject: disks\n\n" + prose(1200);
  // The message has 1274 bytes, 48 of header with its blank line and 1226 of prose. The count adds
  // 4 digits and a line feed, so the length must be 1279 and the property list behind the message
  // stays outside. The length comes from the count, while the end is still reported as
  // END_OUT_OF_DATA.
  const std::string emlx = std::to_string(message.size()) + "\n" + message + "<?xml version=\"1.0\"?>\n<plist/>\n";
  const handler_outcome o = run_text(bytes_of(emlx));
  EXPECT_EQ(o.extension, "emlx");
  EXPECT_EQ(o.length, std::to_string(message.size()).size() + 1 + message.size());
  EXPECT_EQ(o.end, END_OUT_OF_DATA) << harness_end_name(o.end);
  // The same bytes are refused by both registered formats once a mail box is being carved.
  const carving mbox(&format_txth, "0000010.mbox", "mbox");
  EXPECT_EQ(run_text(bytes_of(emlx), 512, &mbox.record).extension, "");
}

TEST(TxtHeader, ClassifierTable) {
  std::string fortran = "      program keep\n      integer i, n\n";
  // Six leading blanks put each statement in column 7, where fixed-form Fortran begins its
  // statements.
  for (int k = 0; k < 12; k++)
    fortran += "      n = n + i * " + std::to_string(k) + "\n";
  std::string csv, csv_four;
  for (int k = 0; k < 12; k++) {
    csv += "disk " + std::to_string(k) + ";shelf 2;2023-04-0" + std::to_string(k % 9 + 1) + "\n";
    csv_four += k == 6 ? "disk 6;shelf 2;2023-04-06;spare\n" : csv.substr(csv.rfind("disk"));
  }
  std::string spread;
  for (int k = 0; k < 2; k++) {
    // Characters 33 to 126 appear once in each of the two lines, so all 94 are equally frequent.
    // With the line feeds that makes 190 bytes, so the text is not refused for being short.
    for (char ch = 33; ch < 127; ch++)
      spread += ch;
    spread += "\n";
  }
  const std::string text = prose(300);
  struct class_case {
    const char *what;
    std::string text;
    const char *extension; // "" = refused
  };
  // Small additions change the result: the prose alone is txt, with a class line java, with <br>
  // or <P> html, and a section name of two letters is not enough for ini. Each refused row should
  // fail for the reason it names: the repeated letter fills 202 bytes with two line feeds, so
  // neither size nor missing lines explain it. The Chinese line is refused at the start, although
  // the text run test accepts it after English. The zeros after "Hello, world" come from the
  // harness.
  const class_case cases[] = {
      {"autorun", "[autorun]\nopen=setup.exe\nicon=setup.ico\n", "inf"},
      {"ini section", "[Desktop Entry]\nName=Backup\nExec=backup.sh\nType=Application\n", "ini"},
      {"ini section, CR LF", "[Settings]\r\nKeep=7\r\nDisk=/mnt/backup\r\nFolders=documents,pictures\r\n", "ini"},
      {"short ini section name", "[ab]\nName=Backup\nExec=backup.sh\nType=Application\n" + text, "txt"},
      {"php", "<?php\necho 'hello';\n?>\n", "php"},
      {"csv: 12 lines of 3 fields", csv, "csv"},
      {"one line of 4 fields", csv_four, "txt"},
      {"tex", "\\documentclass{article}\n\\begin{document}\nHello\n\\end{document}\n", "tex"},
      {"c", "#include <stdio.h>\nint main(void) { return 0; }\n", "c"},
      {"jsp", "<%@ page contentType=\"text/html\" %>\n<p>Hello</p>\n", "jsp"},
      {"asp", "<% Response.Write(\"hello\") %>\nsome more text\n", "asp"},
      {"html", "<html>\n<body>hello</body>\n</html>\n", "html"},
      {"java interface", "import java.util.List;\n\npublic interface Store {\n  void put();\n}\n", "java"},
      {"class and more than 99 bytes", text + "class\n", "java"},
      {"fortran", fortran, "f"},
      {"lilypond", "\\score {\n  \\new Staff { c'4 d' e' f' }\n}\n", "ly"},
      {"header", "/* settings */\n#define KEEP 7\n#define DISK \"/mnt/backup\"\n", "h"},
      {"json", "{\"name\": \"backup\", \"keep\": 7,\n \"folders\": [\"documents\", \"pictures\", \"music\"],\n"
               " \"enabled\": true, \"disk\": \"/mnt/backup\"}\n",
       "json"},
      {"plain English", text, "txt"},
      {"plain English with <br>", text + "<br>\n", "html"},
      {"plain English with <P>", "<P>\n" + text, "html"},
      {"UTF-8 Latin and typographic",
       "\xC3\x89t\xC3\xA9 \xE2\x80\x94 \xE2\x80\x98vacances\xE2\x80\x99 \xE2\x82\xAC 5\n" + text, "txt"},
      {"fewer than 100 bytes", "Hello there,\nsee you soon.\n", ""},
      {"one letter over and over", std::string(100, 'a') + "\n" + std::string(100, 'a') + "\n", ""},
      {"every character alike often", spread, ""},
      {"Hello, world and zeros", "Hello, world", ""},
      {"no line feed in 512 bytes", std::string(600, 'x'), ""},
      {"Chinese at the start", "数据恢复说明：请先备份。\n" + text, ""},
      {"arrow at the start", "\xE2\x86\x92 see below\n" + text, ""},
  };
  for (const auto &c : cases)
    EXPECT_EQ(run_handler(format_txt, bytes_of(c.text)).extension, c.extension) << c.what;
}

TEST(TxtHeader, InsideOtherFiles) {
  const std::string text = prose(400);
  const std::string page = "<html>\n<body>\n" + text + "</body>\n</html>\n";
  const carving doc(&format_doc, "0000010.doc", "doc");
  // This record and the one above both belong to format_doc, so the extension is what separates
  // them: prose is accepted inside the doc and refused inside the xls.
  const carving xls(&format_doc, "0000010.xls", "xls");
  const carving html(&format_txth, "0000010.html", "html");
  const carving txt(&format_txt, "0000010.txt", "txt");
  const carving zip(&format_zip, "0000010.zip", "zip");
  // The first picture has 512 bytes of a minimum of 2000, the second 8192. The same prose is
  // refused while the picture is still below its minimum and accepted once it is past it.
  const carving jpg_head(&format_jpg, "0000010.jpg", "jpg", 512, 2000);
  const carving jpg(&format_jpg, "0000010.jpg", "jpg", 8192, 2000);
  std::string cr_text = text;
  // Byte 100 lies inside the word "about" in the second line, so no line feed follows the carriage
  // return. This single byte turns the accepted text into a refused one.
  cr_text[100] = '\r';
  struct inside_case {
    const char *what;
    bytes file;
    const carving *current;
    const char *extension;
  };
  // The prose has 432 bytes, so the Exif name starts at byte 3432 and the XMP packet at 2432. Both
  // rows are refused in the very picture that accepts the prose by itself, so the handler has to
  // look for them far beyond the first 512 bytes. A page is accepted inside a page, but plain
  // prose there is taken as part of it.
  const inside_case cases[] = {
      {"text inside a Word document", bytes_of(text), &doc, "txt"},
      {"lone carriage return inside a Word document", bytes_of(cr_text), &doc, ""},
      {"one line inside a Word document", bytes_of(std::string(300, 'x') + "\n" + std::string(300, 'y')), &doc, ""},
      {"text inside another OLE2 file", bytes_of(text), &xls, ""},
      {"page inside a page", bytes_of(page), &html, "html"},
      {"text inside a page", bytes_of(text), &html, ""},
      {"page inside a text", bytes_of(page), &txt, ""},
      {"text inside a zip", bytes_of(text), &zip, ""},
      {"text in a picture's header", bytes_of(text), &jpg_head, ""},
      {"text after a picture's header", bytes_of(text), &jpg, "txt"},
      {"Exif text in a picture", bytes_of(text + std::string(3000, ' ') + "exif:DateTimeOriginal"), &jpg, ""},
      {"XMP packet in a picture", bytes_of(text) + bytes(2000, 0) + bytes_of("<?xpacket begin"), &jpg, ""},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(format_txt, c.file, {.current = &c.current->record});
    EXPECT_EQ(o.extension, c.extension) << c.what;
  }
  // While the block size is detected only the early recognitions count.
  EXPECT_EQ(run_text(bytes_of(text), 512, nullptr, 1).extension, "");
  EXPECT_EQ(run_text(bytes_of("@echo off\r\n" + text), 512, nullptr, 1).extension, "bat");
}

TEST(TxtPass, TextFilesInAnImageComeOutWhole) {
  const char *const files[] = {"text/story.txt", "text/note.rtf",  "text/graph.svg", "text/stock.csv",
                               "text/note.html", "text/mail.mbox", "text/backup.sh"};
  // The image starts out as zeros, so each text is followed by bytes that end it.
  bytes image(128 * 1024, 0);
  std::vector<std::pair<size_t, size_t>> placed;
  size_t at = 4096;
  for (const char *f : files) {
    const bytes b = load_sample(f);
    std::copy(b.begin(), b.end(), image.begin() + at);
    placed.push_back({at, b.size()});
    // The size is rounded up to a multiple of 4096 and another 4096 is added, so at least one
    // block of zeros separates the files and each start is a block start at both block sizes. All
    // seven samples are smaller than 4096 bytes, so they lie 8192 apart, from 4096 to 53248, well
    // within the image.
    at += (b.size() + 4095) / 4096 * 4096 + 4096;
  }
  for (unsigned bs : block_sizes) {
    const auto found = carve_image_bytes(image, bs, {&format_pdf, &format_txth, &format_txt});
    // The count is asserted first because the loop indexes found by the placed files. It also
    // catches a text that was split in two or a find that is no file. The results are expected in
    // the order of their place in the image.
    ASSERT_EQ(found.size(), placed.size()) << bs;
    for (size_t k = 0; k < placed.size(); k++) {
      EXPECT_EQ(found[k].start, placed[k].first) << files[k] << " bs " << bs;
      EXPECT_EQ(found[k].length, placed[k].second) << files[k] << " bs " << bs;
    }
  }
}

} // namespace
