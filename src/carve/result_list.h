// The list of finished candidates. The carving pass appends at the tail while another thread (the
// result collector) follows the next links from the head: a node is completely written before the
// link to it is published, and links are read and written as atomics.
#pragma once

#include "carve/format_registry.h"

struct result_list_t {
  carve_record_t *head = nullptr; // published with release stores; read through result_list_first
  carve_record_t *tail = nullptr; // the appending thread's own
};

// Appends a copy of record (its block list emptied).
void result_list_append(result_list_t *list, const carve_record_t *record);
// First node, or null; safe while another thread appends.
const carve_record_t *result_list_first(const result_list_t *list);
// Node after node, or null; safe while another thread appends.
const carve_record_t *result_list_next(const carve_record_t *node);
// Frees every node (no reader may be walking) and returns their number.
unsigned result_list_free(result_list_t *list);
