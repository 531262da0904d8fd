// The progress line of kovrinta scan and recover: what stage the scan is in, how much of its bytes
// are done, the speed, the files found so far, the time used and the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct carve_result_t;

// The files of the finished scan that the listing shows: file-system entries and carved candidates
// with data (their size is not 0).
uint64_t found_file_count();

// The language of the line: Chinese (the windows' texts) when the first of LC_ALL, LC_MESSAGES and
// LANG that is set starts with "zh", else English.
bool chinese_locale();

// Figures of one moment of a scan, as the line shows them.
struct progress_figures {
  int scan_stage = 0;          // 0 file systems, 1 deep stage, 2 done
  double elapsed = 0;          // seconds since the scan started
  uint64_t files = 0;          // files found so far
  uint64_t part_offset = 0;    // the scanned partition on the disk (size 0 while unknown)
  uint64_t part_size = 0;
  uint64_t fs_done = 0, fs_total = 0; // NTFS records of the file-system stage (total 0 = unknown)
  uint64_t detect_offset = UINT64_MAX;   // block-size detection position, all ones = not started
  uint64_t progress_offset = UINT64_MAX; // carving position, all ones (or 0) = not reported yet
};

// Builds the texts; keeps the start of each step to measure its speed.
class progress_text {
public:
  explicit progress_text(bool chinese) : chinese_(chinese) {}
  std::string line(const progress_figures &f);
  std::string finished(uint64_t files, double elapsed) const;

private:
  std::string duration(double seconds) const;
  bool chinese_;
  int step_ = 0;               // 1 detection, 2 carving: the step whose start is kept
  double step_time_ = 0;
  uint64_t step_offset_ = 0;
};

// Shows the line on stderr while the program's scan runs: rewritten in place on a terminal, one line
// a second otherwise. Reads the scan job's program-wide state; call tick() from the thread that
// waits for the scan.
class scan_progress {
public:
  scan_progress(bool on, bool terminal);
  void tick();
  // The closing line with the count the summary gives.
  void finish(uint64_t files);
  // Ends a line left on the terminal without the closing text.
  void end();

private:
  uint64_t files_so_far();
  bool on_, terminal_;
  progress_text text_;
  std::chrono::steady_clock::time_point start_, last_shown_;
  bool shown_ = false;
  const carve_result_t *deep_last_ = nullptr;
  uint64_t deep_files_ = 0;
};
