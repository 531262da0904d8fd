// The scanning page's status line: elapsed time, the percentage, the estimate of the time left, and
// the pause/continue arithmetic. Everything here is plain computation over the figures the scan job
// keeps, so the windows and the command line show the same texts.
#pragma once

#include <cstdint>
#include <string>

struct list_search_space;

// Seconds as "%02d分%02d秒", or "%02d时%02d分%02d秒" past 61 minutes (60 gives 00分60秒).
std::string duration_text(int32_t seconds);

// The window-side timing fields of a scan and what the status line shows.
struct scan_timing {
  int running = 1;                 // 1 running (button "暂停扫描"), 0 paused ("继续扫描")
  int64_t pause_started = 0;
  int paused_seconds = 0;
  int shown_count = 0;
  std::string elapsed_text = "00:00";
  std::string remaining_text = "**:**";
  int stage_one_announced = 0;
  int bar = 0;                     // progress bar position, 0 to 100; never moves back
  std::string status_text;         // the status line
  std::string pause_button_text = "暂停扫描";
  bool back_visible = false;
};

// A fresh scan: counts 0, "00:00", "**:**", running, nothing paused, bar 0.
void reset_timing(scan_timing &t);

// What the status refresh reads besides the timing fields.
struct status_figures {
  int value = 0;                   // posted progress in 1/10000
  int64_t now = 0;                 // seconds since 1970
  int scan_stage = 0;
  int64_t scan_start_time = 0;
  int64_t carving_start_time = 0;
  int fs_progress_ceiling = 30;
  uint64_t progress_offset = 0;
  int found_count = 0;
};

// The status refresh on a progress message. carving_total is the scan's cached size of the search
// space (0 = not yet known; computed once here); space is walked for the estimate, and the caller
// holds the list's lock around the call when the carving pass may change it. Does nothing while
// paused. Returns the percentage shown (0 to 100 as a double), or -1 when nothing changed.
double status_refresh(scan_timing &t, const status_figures &f, uint64_t &carving_total, const list_search_space *space);

// The estimate alone (carving stage): updates t.remaining_text unless it is skipped.
void estimate_remaining(scan_timing &t, const status_figures &f, uint64_t &carving_total, const list_search_space *space);

// Pause and continue: the new run flag (0 when pausing, 1 when continuing); texts and paused time.
int timing_toggle_pause(scan_timing &t, int64_t now);
