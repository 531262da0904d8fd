// Members whose header gives the file's length: DVD information files, iTunes databases, FL Studio
// projects and cached HTTP responses with a Content-Length.
#include <gtest/gtest.h>

#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "handler_harness.h"

namespace {

// Builds an information file of ifo_last + 1 sectors. The caller's kind must hold at least 12
// characters, since exactly 12 are copied and no terminator is written. The two sector numbers are
// big-endian and independent of each other, so a case can place the file's last sector beyond the
// set's.
bytes ifo(const char *kind, uint32_t set_last, uint32_t ifo_last, uint8_t version = 0x11) {
  // Both numbers name a last sector, counted from 0, hence the + 1: ifo_last 3 gives 4 * 2048 =
  // 8192 bytes. Even ifo_last 0 leaves one whole sector, so the header writes below stay in range.
  bytes f((ifo_last + 1) * 2048, 0x00);
  std::copy_n(kind, 12, f.begin());
  write_be32(f.data(), 12, set_last);
  write_be32(f.data(), 28, ifo_last);
  f[33] = version;
  return f;
}

// Little-endian, unlike the DVD header. The total at offset 8 covers the whole file, and the first
// data set starts where the 0x68-byte header ends. The total must be at least 0x70 for the writes
// to fit.
bytes itunes_db(uint32_t total) {
  bytes d(total, 0x00);
  std::copy_n("mhbd", 4, d.begin());
  write_le32(d.data(), 4, 0x68);
  write_le32(d.data(), 8, total);
  std::copy_n("mhsd", 4, d.begin() + 0x68);
  write_le32(d.data(), 0x68 + 4, 0x60);
  return d;
}

// The fixed part is 22 bytes: 4 + 10 for the first chunk and 4 + 4 for the second chunk's head.
// That puts ppq at 12, the FLdt tag at 14 and the data size at 18, the offsets the cases patch.
bytes fl_project(uint32_t data_size, uint16_t ppq = 96) {
  bytes p = bytes_of("FLhd") + bytes{6, 0, 0, 0, 0, 0, 1, 0, (uint8_t)ppq, (uint8_t)(ppq >> 8)} + bytes_of("FLdt") +
            bytes{0, 0, 0, 0};
  write_le32(p.data(), 18, data_size);
  return p + bytes(data_size, 0xC7);
}

// Each line in headers must bring its own CRLF; the one added here is the blank line that ends the
// header. The body size is set apart from any Content-Length, so the caller keeps the two equal.
bytes http_response(const std::string &headers, size_t body) {
  return bytes_of("HTTP/1.1 200 OK\r\nDate: Tue, 15 Dec 2026 10:00:00 GMT\r\n" + headers + "\r\n") + bytes(body, 'b');
}

TEST(HeaderLength, LengthFromTheHeader) {
  struct length_case {
    const char *what;
    const format_descriptor_t *format;
    bytes file;
    const char *extension; // nullptr: refused
    uint64_t length;       // 0: not known, the candidate runs on
  };
  const bytes http_length = http_response("Content-Type: text/html\r\nContent-Length: 1234\r\n", 1234);
  const bytes http_lower = http_response("content-length:  77\r\n", 77);
  const length_case cases[] = {
      {"video manager", &format_ifo, ifo("DVDVIDEO-VMG", 40, 3), "ifo", 4 * 2048},
      {"title set", &format_ifo, ifo("DVDVIDEO-VTS", 900, 7, 0x10), "ifo", 8 * 2048},
      {"title set, version 2.0", &format_ifo, ifo("DVDVIDEO-VTS", 900, 7, 0x20), nullptr, 0},
      {"information file past its set", &format_ifo, ifo("DVDVIDEO-VMG", 2, 3), nullptr, 0},
      {"information file of 0 sectors", &format_ifo, ifo("DVDVIDEO-VMG", 40, 0), nullptr, 0},
      {"reserved bytes not zero", &format_ifo, patched(ifo("DVDVIDEO-VMG", 40, 3), 20, {1}), nullptr, 0},
      {"iTunes database", &format_itu, itunes_db(5000), "itu", 5000},
      {"iTunes database without a data set", &format_itu, patched(itunes_db(5000), 0x68, {'x'}), nullptr, 0},
      {"iTunes database shorter than its header", &format_itu, patched(itunes_db(5000), 8, {0x60, 0, 0, 0}), nullptr,
       0},
      {"FL Studio project", &format_flp, fl_project(3000), "flp", 22 + 3000},
      {"FL Studio project without its data chunk", &format_flp, patched(fl_project(3000), 14, {'X'}), nullptr, 0},
      {"FL Studio project, beat division 0", &format_flp, fl_project(3000, 0), nullptr, 0},
      {"HTTP with a length", &format_http, http_length, "http", http_length.size()},
      {"HTTP with a lower-case length", &format_http, http_lower, "http", http_lower.size()},
      {"HTTP chunked", &format_http, http_response("Transfer-Encoding: chunked\r\n", 300), "http", 0},
      {"HTTP header with a control byte", &format_http, http_response("X-A: \x01\r\n", 10), nullptr, 0},
      {"HTTP length not a number", &format_http, http_response("Content-Length: 12a\r\n", 10), nullptr, 0},
  };
  for (const auto &c : cases) {
    const handler_outcome o = run_handler(*c.format, c.file, {.fill = FILL_RANDOM});
    if (c.extension == nullptr) {
      // The null extension marks a refusal and must not reach the string comparison below, so the
      // loop moves on here.
      EXPECT_EQ(o.end, END_REFUSED) << c.what;
      continue;
    }
    EXPECT_EQ(o.extension, c.extension) << c.what;
    if (c.length != 0) {
      EXPECT_EQ(o.length, c.length) << c.what;
      EXPECT_EQ(o.end, END_STOP) << c.what;
    } else {
      EXPECT_EQ(o.end, END_OUT_OF_DATA) << c.what;
    }
  }
}

} // namespace
