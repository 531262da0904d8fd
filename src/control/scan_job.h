// The scan job: one recovery mode and one device turned into a running scan with three threads —
// the worker (table read, file-system stage, carving pass), the progress poster (the carving
// position in 1/10000 once a second) and the result collector (files what both stages found into
// the catalogue and hands the scanning page the folder paths to add to its tree).
//
// The scan state is program-wide: one scan at a time. The scanning page's model (scan_page) is what
// the windows and the command line render; the threads reach it only through its message port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>

#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "control/catalogue.h"
#include "control/device_list.h"
#include "control/export_job.h"
#include "control/message_port.h"
#include "control/scan_status.h"
#include "fs/dir.h"

constexpr const char *APP_TITLE = "沃岚数据恢复";
constexpr const char *STOP_QUESTION = "是否停止当前扫描丢失的数据?";

// Why a worker ended early (worker_result).
enum scan_worker_result : int {
  SCAN_RUNNING = 0,
  SCAN_DONE = 1,
  SCAN_NO_PARTITION = 2,  // the table type gave no partition (or not the one asked for)
};

// Program-wide scan control state.
struct scan_control {
  std::atomic<int> scan_stage{0};            // 0 file-system stage, 1 carving, 2 carving returned
  int recovery_mode = 1;
  int disk_index = 0;
  std::atomic<int64_t> scan_start_time{0};
  std::atomic<int64_t> carving_start_time{0};
  int fs_progress_ceiling = 30;
  uint64_t carving_total = 0;                // window thread only
  disk *scan_disk = nullptr;
  std::atomic<partition *> scan_partition{nullptr};
  std::atomic<uint8_t> fs_collector_busy{0};
  std::atomic<uint8_t> deep_collector_busy{0};
  // Thread lifetimes (the scan job joins its threads before it frees anything they touch).
  std::atomic<bool> worker_running{false};
  std::atomic<bool> collector_running{false};
  std::atomic<bool> poster_running{false};
  std::atomic<int> worker_result{SCAN_RUNNING};
};

extern scan_control scan_state;
// The carving parameters and options of the scan (run_flag and progress_offset are its handles).
extern carve_params_t scan_params;
extern carve_options_t scan_options;
// The carve session of the scan: its result list holds the carved candidates the catalogue, the
// export and the preview point at. Made by start_scan and freed when the results are discarded
// (window thread only; the scan's threads get it as an argument); null when no results are held.
extern carve_session *scan_session;
// The found files of the file-system stage and the directory context that listed them (it stays
// open for the export and the preview until the results are discarded).
extern file_list found_files;
extern dir_context scan_dir_context;
// How far the file-system stage of the scan has come (reset by start_scan).
extern fs_stage_progress scan_fs_progress;

// Which stages run (the command line can run one of them alone; the windows run both).
enum scan_stages : int { STAGE_FS = 1, STAGE_DEEP = 2, STAGE_BOTH = 3 };

// The scanning page without its window: what the scan shows and what the user chose. It registers
// itself with the port for as long as it lives; the scan's and the export's threads address it by
// its handle. A page that goes away first stops its scan and export and waits for their threads
// (they file into its catalogue) before its members go.
class scan_page : public message_handler {
public:
  explicit scan_page(message_port &port) : port(port), registration_(port, this) {}
  ~scan_page() override;
  long on_message(port_message &m) override;
  // The handle the threads address the page with.
  receiver_id self() const { return registration_.id(); }

  message_port &port;
  // Set by the main window (or the command line) before start_scan.
  int recovery_mode = MODE_DELETED;
  int disk_index = 0;
  bool removable_edition = false;
  std::string target_path;      // an image file or device path given directly ("" = the device list)
  unsigned partition_number = 1; // which partition of the table, counting from 1 (above 1 the
                                 // drive text carries it: "disk.img (2)")
  int stages = STAGE_BOTH;
  int oem_codepage = OEM_CODEPAGE_DEFAULT; // code page of FAT 8.3 names (the settings' oem_codepage)
  // The scan starts paused: the file-system stage runs, the carving pass waits before its first
  // block until toggle_pause continues it (a pause that no thread can overtake).
  bool start_paused = false;
  // A saved session to continue (set before start_scan; "" = a new scan). Its partition, mode and
  // stages replace the page's; a file that does not load or belongs to another disk makes start_scan
  // refuse, with the reason in resume_error (one line).
  std::string resume_file;
  std::string resume_error;
  // The carving pass stops by itself on reaching this disk offset, as a stop would (all ones: never).
  uint64_t stop_at = UINT64_MAX;
  // Check marks of a resumed scan still waiting for their files: (folder path, file name).
  std::set<std::pair<std::string, std::string>> pending_fs_checks;
  std::set<std::pair<std::string, std::string>> pending_deep_checks;

  std::string device_name;      // the scanned device's name
  std::string last_export_dir;
  scan_timing timing;
  catalogue cat;
  // The export progress window's model (start_export fills it, the export's messages update it).
  export_progress_view export_view;
  // Called after the status line, the tree or the check marks changed (window thread).
  std::function<void()> on_status;
  std::function<void()> on_results;
  // Called once a stopped scan's threads have ended, before its results are discarded: the moment
  // to save it (window thread).
  std::function<void()> on_threads_stopped;
  // Called once a stopped scan's threads have ended and its results are discarded (window thread).
  std::function<void()> on_stopped;

private:
  receiver_registration registration_;
};

// Polling interval of the poster and the collector (1000 ms; tests shorten it).
void set_scan_poll_ms(unsigned ms);
unsigned scan_poll_ms();

// Starts a scan of the page's device: 0 when the threads run, -1 when the device cannot be opened
// or the row designates no device (nothing started).
int start_scan(scan_page &page);
// True when stopping the scan now needs the user's answer first (STOP_QUESTION): the carving pass
// runs. The window asks, and calls request_stop_scan only on OK.
bool stop_scan_asks();
// Stops the scan (and an export that runs) without waiting and without asking. The threads are
// told to end; once they all have, WM_SCAN_STOPPED reaches the page, which discards the results
// (after the export's worker has ended too) and calls on_stopped. Also for a scan that had
// finished: the results go the same way.
void request_stop_scan(scan_page &page);
// True from request_stop_scan until the results are discarded.
bool scan_stop_pending();
// Pause / continue.
void toggle_pause(scan_page &page);
// True while any thread of the scan runs.
bool scan_threads_running();
// True when the scan has ended: the worker, the poster and the collector are done.
bool scan_finished();
// The value the progress poster posts: the carving position in 1/10000 of the disk.
int progress_value(uint64_t progress_offset, uint64_t disk_size);
// The status refresh of the page, with the scan's figures at time now.
void refresh_status(scan_page &page, int value, int64_t now);
