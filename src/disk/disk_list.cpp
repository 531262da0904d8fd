// The list of disks: unique device names, appended in order.
#include <cstring>

#include "disk/disk.h"

// Takes over d: a repeated name closes it, so it must not be used after the call. The result
// replaces the caller's head, as the first disk creates the list.
disk_list *add_disk(disk_list *list, disk *d) {
  if (d == nullptr)
    return list;
  disk_list *last = nullptr;
  for (disk_list *e = list; e != nullptr; e = e->next) {
    if (e->d->device != nullptr && d->device != nullptr && std::strcmp(e->d->device, d->device) == 0) {
      d->close(d);
      return list;
    }
    last = e;
  }
  disk_list *e = new disk_list();
  e->d = d;
  e->prev = last;
  if (last == nullptr)
    return e;
  last->next = e;
  return list;
}

void free_disk_list(disk_list *list) {
  while (list != nullptr) {
    // Read before the entry is deleted.
    disk_list *next = list->next;
    list->d->close(list->d);
    delete list;
    list = next;
  }
}
