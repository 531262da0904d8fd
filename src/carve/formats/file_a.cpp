// Unix ar archives (static libraries, Debian packages).
//
// "!<arch>" and a newline, then the members: each has a 60-byte text header (name 16, modification
// time 12, owner 6, group 6, mode 8, size 10, all decimal or octal text padded with spaces, then
// "`" and a newline) followed by its data, padded with a newline to an even length. Nothing marks
// the last member: the archive ends where the bytes after a member are no member header.
//
// Members are often files the carver knows (ELF objects in a library, compressed tarballs in a
// Debian package); the walk remembers where the last member's data starts, so that those
// handlers do not take a member starting at a block for a file of its own.
#include "carve/formats/file_a.h"

#include <cstdint>
#include <cstring>

#include "carve/formats/format_list.h"

namespace {
void register_a(format_stats_t *stats);
}

const format_descriptor_t format_a = {
    .extension = "a", .description = "Unix static library (ar archive)", .register_checks = register_a};

namespace {

const uint8_t ar_magic[8] = {'!', '<', 'a', 'r', 'c', 'h', '>', '\n'};

constexpr unsigned MEMBER_HEADER_SIZE = 60;

// A decimal text field: digits, then only spaces; false for an empty or malformed field.
bool decimal_field(const uint8_t *p, unsigned n, uint64_t *value) {
  uint64_t v = 0;
  unsigned i = 0;
  while (i < n && p[i] >= '0' && p[i] <= '9')
    v = v * 10 + (p[i++] - '0');
  if (i == 0)
    return false;
  for (; i < n; i++)
    if (p[i] != ' ')
      return false;
  *value = v;
  return true;
}

// The length of the member whose header h is (header, data and padding); 0 when h is no header.
uint64_t member_length(const uint8_t *h) {
  if (h[58] != '`' || h[59] != '\n')
    return 0;
  uint64_t size = 0;
  if (!decimal_field(h + 48, 10, &size))
    return 0;
  return MEMBER_HEADER_SIZE + size + (size & 1);
}

int data_check_a(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half;
  handler_state_t &st = record->state;
  while (true) {
    // The archive holds at least the members seen whole; should another file's header end the
    // candidate before the walk can tell, that is its length.
    if (st.cursor <= end)
      record->expected_size = st.cursor;
    if (st.cursor + MEMBER_HEADER_SIZE > end)
      return DATA_CONTINUE;
    if (st.cursor + half < record->size)
      return DATA_ERROR; // cannot happen: the walk never skips a header
    const uint64_t length = member_length(buffer + (half + st.cursor - record->size));
    if (length == 0)
      return DATA_STOP;
    st.mark = st.cursor + MEMBER_HEADER_SIZE;
    st.cursor += length;
  }
}

int header_check_a(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                   const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < sizeof(ar_magic) + MEMBER_HEADER_SIZE)
    return 0;
  const uint8_t *first = buffer + sizeof(ar_magic);
  if (member_length(first) == 0)
    return 0;
  uint64_t date = 0;
  const bool dated = decimal_field(first + 16, 12, &date);
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_a.extension;
  if (dated)
    new_record->mtime = (int64_t)date;
  // The walk reads whole member headers across a block boundary.
  if (blocksize >= MEMBER_HEADER_SIZE) {
    new_record->state.cursor = sizeof(ar_magic);
    new_record->data_check = data_check_a;
  }
  return 1;
}

void register_a(format_stats_t *stats) { add_header_check(0, ar_magic, sizeof(ar_magic), header_check_a, stats); }

} // namespace

bool ar_member_starts_here(const carve_record_t *current) {
  return current != nullptr && current->stats != nullptr && current->stats->format == &format_a &&
         current->data_check == data_check_a && current->state.mark == current->size;
}
