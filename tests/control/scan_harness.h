// A scanning page driven by a test: the test's thread is the window thread and pumps the messages.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "control/export_guard.h"
#include "control/file_types.h"
#include "control/scan_job.h"

// The user's side of a window, played by a test: questions are answered from answer_ok (OK by
// default) and kept, notices are kept, the folder chooser answers from directory_answers (front
// first; cancelled when none is left).
struct fake_user {
  bool ask_ok_cancel(const std::string &text, const std::string &title) {
    questions.push_back(title + ": " + text);
    return answer_ok;
  }
  void show_message(const std::string &text, const std::string &title) {
    notices.push_back(title.empty() ? text : title + ": " + text);
  }
  bool choose_directory(std::string &chosen) {
    if (directory_answers.empty())
      return false;
    chosen = directory_answers.front();
    directory_answers.pop_front();
    return true;
  }
  bool answer_ok = true;
  std::vector<std::string> questions;
  std::vector<std::string> notices;
  std::deque<std::string> directory_answers;
};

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
    // The test's callbacks may capture what has gone already.
    page.on_status = nullptr;
    page.on_results = nullptr;
    page.on_stopped = nullptr;
    user.answer_ok = true;
    stop();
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

  // The back button of the scanning window: asks when the carving runs, then requests the stop
  // and returns at once. 0, or -1 when the user declined.
  int back() {
    if (stop_scan_asks() && !user.ask_ok_cancel(STOP_QUESTION, APP_TITLE))
      return -1;
    request_stop_scan(page);
    return 0;
  }
  // back(), then handles messages until the results are discarded.
  int stop() {
    if (back() != 0)
      return -1;
    return until([] { return !scan_stop_pending(); }) ? 0 : -2;
  }
  // The recover button: the notices and the folder chooser of the window, then start_export.
  // The status of the start (EXPORT_CANCELLED when the chooser was cancelled).
  int recover_click(const export_options &options = {}) {
    int status = EXPORT_NOTHING_CHECKED;
    if (!page.cat.fs_checked().empty() || !page.cat.deep_checked().empty()) {
      std::string chosen;
      do {
        if (!user.choose_directory(chosen))
          return EXPORT_CANCELLED;
        status = start_export(page, chosen, options);
        if (status == EXPORT_REFUSED)
          user.show_message(export_notice_of(status).text, export_notice_of(status).title);
      } while (status == EXPORT_REFUSED);
    }
    const export_notice n = export_notice_of(status);
    if (!n.text.empty())
      user.show_message(n.text, n.title);
    return status;
  }
  // recover_click, then handles messages until the export has ended; the summary (its status
  // the start's when nothing started).
  export_summary recover(export_options options = {}) {
    export_summary s;
    bool ended = false;
    options.on_finished = [&](const export_summary &r) {
      s = r;
      ended = true;
    };
    s.status = recover_click(options);
    if (s.status == EXPORT_STARTED)
      until([&] { return ended; });
    return s;
  }

  message_queue port;
  fake_user user;
  recording_page page;
};

// Entries of found_files with a size (the ones the catalogue files).
inline int filed_fs_entries() {
  int n = 0;
  for (const file_entry *e = found_files.head; e != nullptr; e = e->next)
    n += e->size != 0;
  return n;
}
