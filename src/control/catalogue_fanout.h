// The catalogue has one observer slot; a window that shows the catalogue twice (the folder tree and
// the file list) attaches this fan-out, which hands every event to each of its observers in the
// order they were added.
#pragma once

#include <algorithm>
#include <vector>

#include "control/catalogue.h"

class catalogue_fanout : public catalogue_observer {
public:
  void add(catalogue_observer *o) {
    if (o != nullptr && std::find(observers_.begin(), observers_.end(), o) == observers_.end())
      observers_.push_back(o);
  }
  void remove(catalogue_observer *o) { observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end()); }
  size_t size() const { return observers_.size(); }

  void folder_inserted(folder_id parent, folder_id id) override {
    for (catalogue_observer *o : snapshot())
      o->folder_inserted(parent, id);
  }
  void files_inserted(folder_id folder, uint32_t first, uint32_t count) override {
    for (catalogue_observer *o : snapshot())
      o->files_inserted(folder, first, count);
  }
  void count_changed(folder_id folder) override {
    for (catalogue_observer *o : snapshot())
      o->count_changed(folder);
  }
  void check_changed(folder_id folder) override {
    for (catalogue_observer *o : snapshot())
      o->check_changed(folder);
  }
  void cleared() override {
    for (catalogue_observer *o : snapshot())
      o->cleared();
  }

private:
  // An observer may add or remove observers while it handles an event: the event goes to the ones
  // attached when it began.
  std::vector<catalogue_observer *> snapshot() const { return observers_; }

  std::vector<catalogue_observer *> observers_;
};
