// The export job: copies every checked file into the export folder below a chosen directory, on a
// worker thread of its own, while a modal progress window shows how far it is. File-system results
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

// 1 while the progress window is open; the worker checks it before every file.
extern std::atomic<uint8_t> export_running;

// The progress window's model.
class export_progress_view : public modal_window {
public:
  export_progress_view(int total, std::string export_dir);
  long on_message(port_message &m) override;
  bool modal_closed() const override;
  // The close buttons: closes at once when finished, otherwise only when the user confirms.
  void request_close(message_port &port);

  int total;
  std::string export_dir;
  int done = 0;
  int failures = 0;
  uint64_t bytes = 0;
  int bar = 0;
  bool finished = false;
  std::string label = "文件正在恢复中...";
  int reports = 0;
  bool closed = false;
  // The command line closes the window itself once the worker has ended.
  bool close_when_worker_ends = false;
  std::atomic<bool> worker_ended{false};
  std::function<void(export_progress_view &)> on_report;
};

enum export_status : int {
  EXPORT_FINISHED = 0,       // the worker ran (its failures are in the counts)
  EXPORT_NOTHING_CHECKED = 1,
  EXPORT_CANCELLED = 2,      // the directory window was cancelled
  EXPORT_NO_DIRECTORY = 3,   // the directory text was empty
};

struct export_summary {
  int status = EXPORT_CANCELLED;
  int total = 0;
  int done = 0;
  int fs_failures = 0;
  int deep_failures = 0;
  uint64_t bytes = 0;
  bool stopped = false;      // the window was closed before the end
  std::string export_dir;
  // Why files failed: each distinct reason (errno text) with the number of files it failed, in
  // the order first seen.
  std::vector<std::pair<std::string, int>> failure_reasons;
};

struct export_options {
  bool close_when_worker_ends = false;
  std::function<void(export_progress_view &)> on_report;
};

// The recover button: asks for the directory (refusing one on the scanned device), exports, and
// returns when the progress window has closed and the worker has ended.
export_summary start_export(scan_page &page, const export_options &options = {});

// export_dir of a chosen directory: chosen + "/" + EXPORT_FOLDER_NAME (a separator is added even
// when chosen ends with one).
std::string export_dir_of(const std::string &chosen);
// The folder path without ":" as a relative path of safe components.
std::string export_relative_dir(const std::string &folder_path);
// Sets a file's modification (and access) time; 0 or -1.
int set_file_times(const std::string &path, int64_t mtime, int64_t atime);
