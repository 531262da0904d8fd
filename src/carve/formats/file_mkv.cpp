// Matroska, WebM and other EBML documents.
//
// An EBML document is a tree of elements, each an ID and a data size, both variable-length
// integers (the count of leading zero bits of the first byte gives the number of bytes that
// follow), then the data. A file starts with the EBML header element (1A 45 DF A3), whose DocType
// child (42 82) names the document kind, and goes on with one Segment (18 53 80 67) holding
// everything else; a Segment whose size is written has its end there, one written with the
// all-ones "unknown" size (streams, unfinished recordings) ends where the data ends.
#include <cstring>

#include "carve/formats/format_list.h"

static void register_mkv(format_stats_t *stats);

const format_descriptor_t format_mkv = {
    .extension = "mkv", .description = "Matroska/WebM/EBML", .register_checks = register_mkv};

namespace {

const uint8_t ebml_magic[4] = {0x1A, 0x45, 0xDF, 0xA3};
const uint8_t segment_id[4] = {0x18, 0x53, 0x80, 0x67};

// Length in bytes (1-8) of the variable-length integer whose first byte is b; 0 for a zero byte.
unsigned vint_length(uint8_t b) {
  for (unsigned n = 1; n <= 8; n++)
    if (b & (0x80u >> (n - 1)))
      return n;
  return 0;
}

// Reads the size at p (n bytes, the marker bit removed); *unknown is set when all value bits are 1.
uint64_t vint_value(const uint8_t *p, unsigned n, bool *unknown) {
  uint64_t v = p[0] & (0xFFu >> n);
  bool ones = v == (0xFFu >> n);
  for (unsigned i = 1; i < n; i++) {
    v = v << 8 | p[i];
    ones = ones && p[i] == 0xFF;
  }
  *unknown = ones;
  return v;
}

// An element ID is 1 to 4 bytes long.
unsigned id_length(uint8_t b) {
  const unsigned n = vint_length(b);
  return n <= 4 ? n : 0;
}

int header_check_mkv(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 64)
    return 0;
  const unsigned size_len = vint_length(buffer[4]);
  if (size_len == 0)
    return 0;
  bool unknown = false;
  const uint64_t header_size = vint_value(buffer + 4, size_len, &unknown);
  const uint64_t body = 4 + size_len;
  // The header is a few dozen bytes; the Segment ID and its size must follow it in the buffer.
  if (unknown || header_size == 0 || body + header_size + 4 + 8 > buffer_size)
    return 0;
  const uint64_t segment = body + header_size;
  if (std::memcmp(buffer + segment, segment_id, 4) != 0)
    return 0;
  const unsigned seg_len = vint_length(buffer[segment + 4]);
  if (seg_len == 0)
    return 0;
  bool seg_unknown = false;
  const uint64_t seg_size = vint_value(buffer + segment + 4, seg_len, &seg_unknown);
  // The document type among the header's children.
  const char *extension = "ebml";
  for (uint64_t at = body; at < segment;) {
    const unsigned il = id_length(buffer[at]);
    if (il == 0 || at + il >= segment)
      return 0;
    const unsigned sl = vint_length(buffer[at + il]);
    if (sl == 0 || at + il + sl > segment)
      return 0;
    bool child_unknown = false;
    const uint64_t child = vint_value(buffer + at + il, sl, &child_unknown);
    const uint64_t data = at + il + sl;
    if (child_unknown || child > segment - data)
      return 0;
    if (il == 2 && buffer[at] == 0x42 && buffer[at + 1] == 0x82) {
      if (child == 8 && std::memcmp(buffer + data, "matroska", 8) == 0)
        extension = "mkv";
      else if (child == 4 && std::memcmp(buffer + data, "webm", 4) == 0)
        extension = "webm";
    }
    at = data + child;
  }
  reset_carve_record(new_record);
  new_record->extension = extension;
  if (!seg_unknown) {
    new_record->expected_size = segment + 4 + seg_len + seg_size;
    new_record->data_check = data_check_size;
  }
  return 1;
}

} // namespace

static void register_mkv(format_stats_t *stats) {
  add_header_check(0, ebml_magic, sizeof(ebml_magic), header_check_mkv, stats);
}
