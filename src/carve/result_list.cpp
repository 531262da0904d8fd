// The list of finished candidates.
#include "carve/result_list.h"

#include <atomic>
#include <cstring>

#include "disk/engine_alloc.h"

namespace {

carve_record_t *load_link(carve_record_t *const &link) {
  return std::atomic_ref<carve_record_t *>(const_cast<carve_record_t *&>(link)).load(std::memory_order_acquire);
}

void store_link(carve_record_t *&link, carve_record_t *value) {
  std::atomic_ref<carve_record_t *>(link).store(value, std::memory_order_release);
}

} // namespace

void result_list_append(result_list_t *list, const carve_record_t *record) {
  auto *node = static_cast<carve_record_t *>(eng_alloc(sizeof(carve_record_t)));
  std::memcpy(static_cast<void *>(node), record, sizeof(carve_record_t));
  node->blocks.head = node->blocks.tail = nullptr;
  node->out = nullptr;
  node->next = nullptr;
  node->prev = list->tail;
  if (list->tail != nullptr)
    store_link(list->tail->next, node);
  else
    store_link(list->head, node);
  list->tail = node;
}

const carve_record_t *result_list_first(const result_list_t *list) { return load_link(list->head); }

const carve_record_t *result_list_next(const carve_record_t *node) { return load_link(node->next); }

unsigned result_list_free(result_list_t *list) {
  unsigned n = 0;
  carve_record_t *node = list->head;
  while (node != nullptr) {
    carve_record_t *next = node->next;
    eng_free(node);
    node = next;
    n++;
  }
  store_link(list->head, nullptr);
  list->tail = nullptr;
  return n;
}
