// The shared harness of the format tests. It feeds a byte sequence to a format's header check and
// data check the way the carving pass does: the header check sees the block start with a window of
// max(block size, 65536) readable bytes and at least 512 bytes before it; the data check sees the
// previous block and, from the buffer's half on, the newest block; after every block the header
// search runs again (a recognised header ends the candidate, as in the pass); the size limits of
// the descriptor apply. A format test then reads as a table: sample -> extension, length, end.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "carve/format_registry.h"

using bytes = std::vector<uint8_t>;

inline bytes operator+(bytes a, const bytes &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Little- and big-endian fields, for building headers in the tests.
inline bytes le16(uint16_t v) { return {(uint8_t)v, (uint8_t)(v >> 8)}; }
inline bytes le32(uint32_t v) { return {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)}; }
inline bytes le64(uint64_t v) { return le32((uint32_t)v) + le32((uint32_t)(v >> 32)); }
inline bytes be16(uint16_t v) { return {(uint8_t)(v >> 8), (uint8_t)v}; }
inline bytes be32(uint32_t v) { return {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v}; }
inline bytes be64(uint64_t v) { return be32((uint32_t)(v >> 32)) + be32((uint32_t)v); }

// n rounded up to whole blocks: the bytes a candidate of length n collects.
inline uint64_t round_up(uint64_t n, unsigned blocksize) { return (n + blocksize - 1) / blocksize * blocksize; }

// What a header check sees when called directly: 512 bytes before the block, then the block and
// zeros up to 64 KiB.
struct header_view {
  bytes mem;
  explicit header_view(const bytes &b) : mem(512 + std::max<size_t>(65536, b.size()), 0) {
    std::copy(b.begin(), b.end(), mem.begin() + 512);
  }
  const uint8_t *p() const { return mem.data() + 512; }
  unsigned size() const { return (unsigned)(mem.size() - 512); }
};

// How the candidate ended.
enum harness_end : int {
  END_REFUSED = 0,              // no header was recognised at offset 0
  END_STOP = DATA_STOP,         // the data check found the end
  END_ERROR = DATA_ERROR,       // the data check refused the data (the pass keeps size 0)
  END_OUT_OF_DATA = 10,         // the data ran out while the data check still asked for more
  END_NEXT_HEADER = 11,         // a header recognised at a later block ended it
  END_MAX_SIZE = 12,            // the format's max_size was reached
};
const char *harness_end_name(int end);

struct handler_outcome {
  std::string extension;  // accepted extension; "" when refused
  std::string format;     // extension of the descriptor that recognised it
  uint64_t length = 0;    // the candidate's length as the export writes it: expected_size, else size
  uint64_t size = 0;      // bytes collected (whole blocks)
  int end = END_REFUSED;
  int64_t mtime = 0;
  uint64_t min_size = 0;
  uint64_t next_header = 0; // with END_NEXT_HEADER: offset of the block whose header ended it
};

// What surrounds the sample.
enum harness_fill : int {
  FILL_ZEROS = 0,  // zero bytes after the sample (and before it)
  FILL_RANDOM = 1, // pseudo-random bytes after the sample (fixed seed)
};

struct harness_options {
  unsigned blocksize = 512;
  unsigned safe_header_only = 0;
  // The file being carved when the header is met (for the refusal rules); null = none. Its stats
  // must point at a format_stats_t whose format is set.
  const carve_record_t *current = nullptr;
  // Formats whose checks are registered, in enable-list order. Empty: only the tested format.
  std::vector<const format_descriptor_t *> formats = {};
  int fill = FILL_ZEROS;
  uint64_t fill_length = 65536; // bytes of fill after the sample
  bool search_headers = true;   // run the header search at every later block
};

// Runs the header check at offset 0 of bytes and follows the candidate block by block.
handler_outcome run_handler(const format_descriptor_t &format, const std::vector<uint8_t> &bytes,
                            const harness_options &options = {});

// A candidate of a whole carving pass.
struct carved_candidate {
  uint64_t start;
  uint64_t length;     // expected_size, else size; 0 for a rejected candidate
  std::string name;    // as the pass named it ("0000000.zip")
  std::string extension;
};
// Runs the real carving pass over an in-memory disk holding image (no file system, the given block
// size), with the given formats enabled (all formats of the enable list when empty).
std::vector<carved_candidate> carve_image_bytes(const std::vector<uint8_t> &image, unsigned blocksize,
                                                const std::vector<const format_descriptor_t *> &formats = {});

// A file of tests/samples/ ("zip/report.docx"), unpacked with xz when its name ends in ".xz";
// fails the test when missing.
std::vector<uint8_t> load_sample(const std::string &relative_path);
// Bytes of text.
std::vector<uint8_t> bytes_of(const std::string &text);
// The first n bytes of v (a truncated file).
std::vector<uint8_t> truncated(const std::vector<uint8_t> &v, size_t n);
// v with count bytes at offset replaced by value (a damaged file).
std::vector<uint8_t> patched(std::vector<uint8_t> v, size_t offset, const std::vector<uint8_t> &value);
