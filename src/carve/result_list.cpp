// The list of finished candidates.
#include "carve/result_list.h"

#include <atomic>
#include <cstring>

#include "disk/engine_alloc.h"

namespace {

carve_result_t *load_link(carve_result_t *const &link) {
  return std::atomic_ref<carve_result_t *>(const_cast<carve_result_t *&>(link)).load(std::memory_order_acquire);
}

void store_link(carve_result_t *&link, carve_result_t *value) {
  std::atomic_ref<carve_result_t *>(link).store(value, std::memory_order_release);
}

// A node made of the fields, its name in the tail of the same allocation; its next link null.
carve_result_t *new_carve_result(const carve_result_fields &fields) {
  const char *name = fields.name != nullptr ? fields.name : "";
  const size_t name_size = std::strlen(name) + 1;
  // The name lives in the tail of the same block, right after the node.
  auto *node = static_cast<carve_result_t *>(eng_alloc(sizeof(carve_result_t) + name_size));
  char *tail = reinterpret_cast<char *>(node + 1);
  std::memcpy(tail, name, name_size);
  node->next = nullptr;
  node->name = tail;
  node->extension = fields.extension;
  node->stats = fields.stats;
  node->start = fields.start;
  node->size = fields.size;
  node->expected_size = fields.expected_size;
  node->mtime = fields.mtime;
  node->blocksize = fields.blocksize;
  node->file_check = fields.file_check;
  return node;
}

} // namespace

void result_list_append(result_list_t *list, const carve_result_fields &fields) {
  carve_result_t *node = new_carve_result(fields);
  // Completely written above; only now does the link make it visible to a reader.
  if (list->tail != nullptr)
    store_link(list->tail->next, node);
  else
    store_link(list->head, node);
  list->tail = node;
}

void result_list_append(result_list_t *list, const carve_record_t *record) {
  carve_result_fields f;
  f.name = record->name;
  f.extension = record->extension;
  f.stats = record->stats;
  f.start = record->blocks.start;
  f.size = record->size;
  f.expected_size = record->expected_size;
  f.mtime = record->mtime;
  f.blocksize = record->blocksize;
  f.file_check = record->file_check;
  result_list_append(list, f);
}

const carve_result_t *result_list_first(const result_list_t *list) { return load_link(list->head); }

const carve_result_t *result_list_next(const carve_result_t *node) { return load_link(node->next); }

unsigned result_list_free(result_list_t *list) {
  unsigned n = 0;
  carve_result_t *node = list->head;
  while (node != nullptr) {
    carve_result_t *next = node->next;
    eng_free(node);
    node = next;
    n++;
  }
  store_link(list->head, nullptr);
  list->tail = nullptr;
  return n;
}
