// The list of finished candidates. The carving pass appends at the tail while another thread (the
// result collector) follows the next links from the head: a node is completely written before the
// link to it is published, and links are read and written as atomics.
//
// A node keeps only what the readers need once a candidate is finished (the preview, the export,
// the catalogue, the session file): no block runs, no output file, no handler state. Its name is
// stored once, right after the node in the same allocation, so a node costs a few dozen bytes
// beside its name whatever the working record's buffers are.
#pragma once

#include <cstdint>

#include "carve/format_registry.h"

struct carve_result_t {
  carve_result_t *next;       // result-list link: read and written as an atomic
  const char *name;           // output name without directory; points into the node's own tail
  const char *extension;      // as the header check chose it (static storage); null or empty = none
  format_stats_t *stats;      // recognising format; null for a candidate restored from a saved scan
  uint64_t start;             // disk offset of the header block
  uint64_t size;              // bytes collected
  uint64_t expected_size;     // exact size when known; 0 = unknown
  int64_t mtime;
  uint32_t blocksize;
  int32_t file_check;         // file_check_tag
};

struct result_list_t {
  carve_result_t *head = nullptr; // published with release stores; read through result_list_first
  carve_result_t *tail = nullptr; // the appending thread's own
};

// The fields of a finished candidate, and its name (copied; null is an empty name).
struct carve_result_fields {
  const char *name = nullptr;
  const char *extension = nullptr;
  format_stats_t *stats = nullptr;
  uint64_t start = 0;
  uint64_t size = 0;
  uint64_t expected_size = 0;
  int64_t mtime = 0;
  uint32_t blocksize = 0;
  int32_t file_check = FILE_CHECK_NONE;
};

// Appends the result of a finished working record.
void result_list_append(result_list_t *list, const carve_record_t *record);
// Appends a result made of the given fields.
void result_list_append(result_list_t *list, const carve_result_fields &fields);
// First node, or null; safe while another thread appends.
const carve_result_t *result_list_first(const result_list_t *list);
// Node after node, or null; safe while another thread appends.
const carve_result_t *result_list_next(const carve_result_t *node);
// Frees every node (no reader may be walking) and returns their number.
unsigned result_list_free(result_list_t *list);
