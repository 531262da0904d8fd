// The export job: copies every checked file into the export folder below a chosen directory, on a
// worker thread of its own, while the progress window shows how far it is. Nothing here asks the
// user or waits on the window thread: the window asks first, and the end comes as a message. File-system results
// are copied through the directory context (the record copy on NTFS-like partitions), carved results
// through the carving output writer. The carving pass is paused while the export reads the disk.
//
// Layout below the export folder: the catalogue's folder path without ":" (every component made a
// safe file name), then the file's name. An exported file gets the modification time the file
// system or the carved header gave it. A file never replaces one already there (from this export or
// an earlier one): the later one gets " (2)", " (3)", ... before its extension. A file that cannot
// be written whole, closed or given its time counts as failed and is removed; the reason goes to
// the log and to the summary.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "control/message_port.h"

class scan_page;

constexpr const char *EXPORT_FOLDER_NAME = "沃岚数据恢复导出目录";
constexpr const char *EXPORT_NOTHING_CHECKED_TEXT = "请选择需要恢复的文件";
constexpr const char *EXPORT_NO_DIRECTORY_TEXT = "请您选择一个导出目录";
constexpr const char *EXPORT_REFUSED_TEXT = "您选择的导出目录是需要恢复的分区，\n为了避免造成数据覆盖，\n请选择其它分区目录!";
constexpr const char *EXPORT_STOP_QUESTION = "文件数据正在恢复导出中，是否停止退出恢复?";

// 1 while the export runs and nobody asked it to stop; the worker checks it before every file.
extern std::atomic<uint8_t> export_running;

enum export_status : int {
  EXPORT_STARTED = 0,        // start_export: the worker runs
  EXPORT_FINISHED = 0,       // export_summary: the worker ran (its failures are in the counts)
  EXPORT_NOTHING_CHECKED = 1,
  EXPORT_CANCELLED = 2,      // the window's directory chooser was cancelled
  EXPORT_NO_DIRECTORY = 3,   // the directory text was empty
  EXPORT_REFUSED = 4,        // the directory lies on the scanned device
  EXPORT_BUSY = 5,           // an export runs, or the scan's results are being discarded
};

struct export_summary {
  int status = EXPORT_CANCELLED;
  int total = 0;
  int done = 0;
  int fs_failures = 0;
  int deep_failures = 0;
  uint64_t bytes = 0;
  bool stopped = false;      // stopped before the end
  std::string export_dir;
  // Why files failed: each distinct reason (errno text) with the number of files it failed, in
  // the order first seen.
  std::vector<std::pair<std::string, int>> failure_reasons;
};

// Parameter of WM_EXPORT_FINISHED: the counts of the export that ended.
struct export_finished : message_param {
  explicit export_finished(export_summary s) : summary(std::move(s)) {}
  export_summary summary;
};

// The progress window's model: the page keeps it, the export's messages update it.
class export_progress_view {
public:
  export_progress_view() = default;
  export_progress_view(int total, std::string export_dir);
  // A progress report of the worker.
  void apply(const export_progress &r);
  // The close buttons: true when closing now needs the user's answer first (EXPORT_STOP_QUESTION):
  // files are still being copied. The window asks, and calls close only on OK.
  bool close_asks() const { return running && !finished; }
  // Closes the window: an export still running stops before its next file.
  void close();

  int total = 0;
  std::string export_dir;
  int done = 0;
  int failures = 0;
  uint64_t bytes = 0;
  int bar = 0;
  bool finished = false;
  bool running = false;      // the worker has not ended yet
  std::string label = "文件正在恢复中...";
  int reports = 0;
  bool closed = false;
};

struct export_options {
  // After every report the view took (window thread).
  std::function<void(export_progress_view &)> on_report;
  // Once the worker has ended, with its counts (window thread).
  std::function<void(const export_summary &)> on_finished;
};

// The recover button, once the window has asked for the folder: starts exporting every checked
// file below export_dir_of(folder) and returns at once, without asking anything. EXPORT_STARTED,
// or why nothing started (EXPORT_NOTHING_CHECKED, EXPORT_NO_DIRECTORY, EXPORT_REFUSED,
// EXPORT_BUSY); the window shows export_notice_of(status). The checked lists are copied when it
// starts: the worker never reads the catalogue. The page gets WM_EXPORT_PROGRESS while it runs
// and WM_EXPORT_FINISHED when the worker ends.
int start_export(scan_page &page, const std::string &folder, const export_options &options = {});
// Asks a running export to stop before its next file; returns at once.
void request_stop_export();
// True from start_export until the page has handled WM_EXPORT_FINISHED.
bool export_in_progress();
// A page going away while its export runs: the export stops and its worker is joined (it finishes
// the file in hand first).
void export_forget_page(receiver_id page);

// The notice a window shows for a status of start_export (text and title); empty text for none.
struct export_notice {
  std::string text;
  std::string title;
};
export_notice export_notice_of(int status);

// The page's handlers of the export's messages (window thread).
void export_view_progress(scan_page &page, port_message &m);
void export_worker_ended(scan_page &page, port_message &m);

// export_dir of a chosen directory: chosen + "/" + EXPORT_FOLDER_NAME (a separator is added even
// when chosen ends with one).
std::string export_dir_of(const std::string &chosen);
// The folder path without ":" as a relative path of safe components.
std::string export_relative_dir(const std::string &folder_path);
// Sets a file's modification (and access) time; 0 or -1.
int set_file_times(const std::string &path, int64_t mtime, int64_t atime);
