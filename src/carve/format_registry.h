// The format registry: format descriptors and the enable list, the per-run counters, the carve
// record, and the two-level index of header checks through which the carving pass finds, for the
// first bytes of a block, the few checks that may recognise it.
#pragma once

#include <cstdint>
#include <cstdio>

struct format_stats_t;
struct carve_record_t;
struct carve_session;

// Results of a data check.
enum : int {
  DATA_CONTINUE = 1,
  DATA_STOP = 2,  // end found; the check may have set expected_size
  DATA_ERROR = 3, // the data do not belong to the file
};

// Largest size most formats allow: 2^41 - 1 bytes.
constexpr uint64_t FORMAT_MAX_SIZE_DEFAULT = 2199023255551ULL;

// Header check: buffer points at a block start, buffer_size (max(block size, 65536)) bytes are
// readable from it and at least 512 bytes before it. Returns non-zero after filling new_record.
using header_check_fn = int (*)(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                                const carve_record_t *current, carve_record_t *new_record);
// Data check: buffer holds the previous block and, from buffer_size / 2 on, the newest block;
// record->size counts the bytes collected before the newest block.
using data_check_fn = int (*)(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);

// Written with designated initialisers; a field left out takes the default below, so a descriptor
// names only what differs from the usual format (no header gap, 2^41 - 1 bytes, recovered, enabled).
struct format_descriptor_t {
  const char *extension = nullptr;   // default extension without dot; the config file matches on it
  const char *description = nullptr;
  uint64_t header_gap = 0;           // no header search while size <= header_gap; 0 = no such rule
  uint64_t max_size = FORMAT_MAX_SIZE_DEFAULT; // 0 = no limit
  int recover = 1;                   // 0 for structure-only formats
  unsigned enabled_by_default = 1;   // the one place that says whether the format is on by default
  void (*register_checks)(format_stats_t *stats) = nullptr; // may be null
};

struct format_enable_t {
  int enabled = 0;
  const format_descriptor_t *format = nullptr; // null in the terminator
};

struct format_stats_t {
  uint32_t unrecovered;
  uint32_t recovered;
  const format_descriptor_t *format; // null in the terminator
};

struct header_check_t {
  header_check_t *prev;
  header_check_t *next;
  const uint8_t *value; // owned by the registering format
  unsigned length;      // may be 0
  unsigned offset;      // from the block start
  header_check_fn header_check;
  format_stats_t *stats;
};

struct check_table_t {
  check_table_t *prev;
  check_table_t *next;
  header_check_t *buckets[256]; // one sorted list per value of the byte at offset
  unsigned offset;
};

// The two-level index of a session. The checks registered while build_format_stats runs wait in the
// pending list, sorted by compare_header_checks; the build then moves them into the first-level
// tables, one per signature offset, each with 256 buckets.
struct format_index_t {
  header_check_t *pending_head = nullptr;
  header_check_t *pending_tail = nullptr;
  check_table_t *index_head = nullptr; // the first-level tables, in search order
};

// One run of disk bytes assigned to a carved file (inclusive ends).
struct file_run_t {
  file_run_t *prev;
  file_run_t *next;
  uint64_t start;
  uint64_t end;
  int data; // 1 when made by the carver
};

// The block list of a record: its runs, plus the disk offset where the header was found.
struct file_run_list {
  file_run_t *head;
  file_run_t *tail;
  uint64_t start; // disk offset of the header block
  uint64_t end;
  int data;
};

// Tags a header check leaves in file_check; only compared, never run.
enum file_check_tag : int {
  FILE_CHECK_NONE = 0,
  FILE_CHECK_JPG = 1,     // a plain JPEG
  FILE_CHECK_JPG_MPF = 2, // a multi-picture JPEG whose size came from its MPF index
};

// A handler's own scratch state for the candidate it carves: the cursors, counters and flags its
// data check keeps between blocks. Zeroed by reset_carve_record; no code but the handler that set
// it reads it (expected_size stays the candidate's length where the handler knows it).
struct handler_state_t {
  uint64_t cursor;   // a file offset the data check walks to
  uint64_t mark;     // a second file offset (the last end seen, a pending decision, ...)
  uint64_t value[2]; // sizes or counters
  uint32_t phase;    // which step of its walk the data check is in
  uint32_t flags;
};

// The working record of a candidate while the carving pass collects it. The result list keeps a
// compact copy of it once the candidate is finished (carve_result_t, result_list.h).
struct carve_record_t {
  char name[2048];      // output name without directory; empty while unknown
  file_run_list blocks;
  format_stats_t *stats; // recognising format; null = no file in progress
  FILE *out;
  int64_t mtime;
  uint64_t size;           // bytes collected so far
  const char *extension;   // chosen by the header check; null or empty = none
  uint64_t min_size;
  uint64_t error_offset;
  uint64_t expected_size;  // exact size when known; 0 = unknown
  data_check_fn data_check;
  int file_check;          // file_check_tag
  uint32_t blocksize;
  handler_state_t state;   // the recognising handler's own scratch state
};

// Sets every entry's enabled flag from its descriptor's enabled_by_default.
void format_enable_reset(format_enable_t *list);

// Empties the record except blocksize. Does not free block runs: the
// caller gives them back or frees them first.
void reset_carve_record(carve_record_t *record);
// Frees the runs of a block list and empties it.
void free_file_runs(file_run_list *list);

// Registers one signature; called by the formats' register_checks while build_format_stats runs,
// into the index of the session being built. A call at any other time is logged and ignored.
void add_header_check(unsigned offset, const void *value, unsigned length, header_check_fn check,
                      format_stats_t *stats);

// Builds the counters of the enabled formats of list (plus a terminator) and the session's index:
// the session is the registration target while the formats' register_checks run. The caller frees
// the array with eng_free and the index with free_format_index at the end of the run.
format_stats_t *build_format_stats(carve_session *session, format_enable_t *list);
void free_format_index(carve_session *session);
// First table of the session's index, null when empty.
const check_table_t *format_index_tables(const carve_session *session);

// Runs the checks the session's index selects for the block at buffer. The first one that accepts
// ends the search; its stats is stored in new_record->stats and returned. Null when nothing was
// recognised.
format_stats_t *search_header_index(const carve_session *session, const uint8_t *buffer, unsigned buffer_size,
                                    unsigned safe_header_only, const carve_record_t *current,
                                    carve_record_t *new_record);

// The comparison of the pending list and the buckets: <0, 0, >0.
int compare_header_checks(const header_check_t *a, const header_check_t *b);

// The size-limit data check shared by the formats whose header gives their length.
int data_check_size(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record);
