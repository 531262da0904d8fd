// A scan of a fixture image driven from a window test: the page gets its messages through the
// windows' port, and the test waits by running the event loop.
#pragma once

#include <QCoreApplication>
#include <QTest>
#include <functional>
#include <string>

#include "control/file_types.h"
#include "control/scan_job.h"
#include "ui/skin/qt_port.h"

struct ui_scan {
  explicit ui_scan(const std::string &image, int stages = STAGE_FS) : page(port) {
    set_scan_poll_ms(10);
    file_types_use_path(std::string(KOVRINTA_SOURCE_DIR) + "/data/FileType.xml");
    page.target_path = image;
    page.recovery_mode = MODE_FORMATTED;
    page.stages = stages;
  }
  ~ui_scan() {
    request_stop_scan(page);
    until([] { return !scan_stop_pending(); });
  }
  bool until(const std::function<bool()> &pred, int ms = 60000) { return QTest::qWaitFor(pred, ms); }
  // Starts the scan and waits for its end.
  bool run() { return start_scan(page) == 0 && until([] { return scan_finished(); }) && (QTest::qWait(20), true); }
  // The listed file of that path ("/DOCS/a.txt"); index UINT32_MAX when not listed.
  file_ref ref_of(const std::string &path) const {
    const std::string folder = fs_folder_path(page.cat.drive_text(), path);
    file_ref f{page.cat.folder_of(folder), UINT32_MAX};
    const std::string name = entry_base_name(path.c_str());
    for (uint32_t i = 0; i < page.cat.listed_files(f.folder); i++)
      if (page.cat.file_name({f.folder, i}) == name)
        f.index = i;
    return f;
  }

  qt_message_port port;
  scan_page page;
};
