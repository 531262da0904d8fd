// A scanning page driven by a test: the test's thread is the window thread and pumps the messages.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "control/file_types.h"
#include "control/scan_job.h"

// Records every message the page receives before handling it.
class recording_page : public scan_page {
public:
  using scan_page::scan_page;
  long on_message(port_message &m) override {
    ids.push_back(m.id);
    if (m.id == WM_SCAN_PROGRESS)
      if (auto *v = dynamic_cast<const int_param *>(m.param.get()))
        progress.push_back(v->value);
    return scan_page::on_message(m);
  }
  int count(unsigned id) const {
    int n = 0;
    for (unsigned i : ids)
      n += i == id;
    return n;
  }
  std::vector<unsigned> ids;
  std::vector<int> progress;
};

struct scan_harness {
  explicit scan_harness(const std::string &image, int stages = STAGE_BOTH) : page(port) {
    set_scan_poll_ms(10);
    file_types_use_path(std::string(KOVRINTA_SOURCE_DIR) + "/data/FileType.xml");
    page.target_path = image;
    page.recovery_mode = MODE_FORMATTED;
    page.stages = stages;
  }
  ~scan_harness() {
    port.answer_ok = true;
    stop_scan(page);
  }
  // Pumps messages until pred holds (bounded, so a broken job fails instead of hanging).
  bool until(const std::function<bool()> &pred) {
    for (int i = 0; i < 12000; i++) {
      if (pred())
        return true;
      port.pump(10);
    }
    return pred();
  }
  bool until_finished() {
    return until([] { return scan_finished(); }) && (port.pump(0), true);
  }
  // The file-system results are filed and in the tree.
  bool until_fs_results() {
    return until([&] { return scan_state.scan_stage.load() >= 1 && !scan_state.fs_collector_busy.load() &&
                              page.count(WM_FS_RESULTS) > 0; });
  }

  message_queue port;
  recording_page page;
};

// Entries of found_files with a size (the ones the catalogue files).
inline int filed_fs_entries() {
  int n = 0;
  for (const file_entry *e = found_files.head; e != nullptr; e = e->next)
    n += e->size != 0;
  return n;
}
