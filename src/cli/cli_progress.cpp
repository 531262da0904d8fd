// The progress line of kovrinta scan and recover.
#include "cli/cli_progress.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "carve/result_list.h"
#include "control/scan_job.h"
#include "report/os_calls.h"

namespace {

// Turns the shared state of a running scan into one status line on stderr and counts the files
// behind it. tick copies figures from scan_state, scan_fs_progress and scan_params into
// progress_figures, and progress_text::line words them in Chinese or English. progress_text
// remembers where and when the current step began, and scan_progress remembers the last carved
// candidate counted, so one scan_progress object belongs to one scan. finish or end closes the
// line, after which tick prints nothing.
std::string format(const char *fmt, ...) PRINTF_LIKE(1, 2);
std::string format(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

std::string gigabytes(uint64_t bytes) {
  // Units are decimal: 1500000000 bytes give 1.5 GB and 25000000 give 25.0 MB.
  return bytes >= 1000000000ull ? format("%.1f GB", bytes / 1e9) : format("%.1f MB", bytes / 1e6);
}

constexpr uint64_t UNSET = UINT64_MAX;

std::string found_text(unsigned files, const char *tail = ", ") {
  return format("%u %s found%s", files, files == 1 ? "file" : "files", tail);
}

} // namespace

// Walks both lists from their start, unlike files_so_far, which continues from a remembered
// candidate.
uint64_t found_file_count() {
  uint64_t n = 0;
  for (const file_entry *e = found_files.head; e != nullptr; e = e->next)
    n += e->size != 0;
  if (scan_session != nullptr)
    for (const carve_result_t *r = result_list_first(&scan_session->result_list); r != nullptr; r = result_list_next(r))
      n += r->size != 0;
  return n;
}

bool chinese_locale() {
  for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *v = std::getenv(name);
    // An empty variable counts as unset and the search goes on. The first one with text decides,
    // so LC_ALL=C gives English even when LANG is zh_CN.
    if (v != nullptr && v[0] != '\0')
      return std::strncmp(v, "zh", 2) == 0;
  }
  return false;
}

std::string progress_text::duration(double seconds) const {
  // Negative times become 0 and huge ones 2000000000, because converting a double beyond the range
  // of int32_t is undefined. In English 3725 seconds then read 1:02:05.
  const int32_t s = seconds < 0 ? 0 : seconds > 2e9 ? 2000000000 : (int32_t)seconds;
  if (chinese_)
    return duration_text(s);
  if (s >= 3600)
    return format("%d:%02d:%02d", s / 3600, s / 60 % 60, s % 60);
  return format("%d:%02d", s / 60, s % 60);
}

std::string progress_text::line(const progress_figures &f) {
  const std::string elapsed = duration(f.elapsed);
  const unsigned files = (unsigned)f.files;
  if (f.scan_stage < 1) {
    // Without a total the percentage is left out, which also avoids a division by 0.
    const bool known = f.fs_total != 0;
    const double pct = known ? 100.0 * (double)f.fs_done / (double)f.fs_total : 0;
    if (chinese_)
      return (known ? format("扫描进度: %.2f%%  ", pct) : std::string()) +
             format("已发现文件数: %u  已用时间: ", files) + elapsed;
    return "file systems: " + (known ? format("%.0f%% of the MFT records, ", pct) : std::string()) +
           found_text(files) + elapsed + " elapsed";
  }
  // The deep stage: the detection, then the carving walk over the partition's bytes.
  const bool carving = f.progress_offset != UNSET && f.progress_offset != 0;
  // Carving takes precedence: once it reports a position other than 0, the detection position no
  // longer matters, even if it is still set.
  const bool detecting = !carving && f.detect_offset != UNSET;
  if (f.part_size == 0 || (!carving && !detecting)) {
    if (chinese_)
      return format("扫描进度: %.2f%%  已发现文件数: %u  已用时间: ", 0.0, files) + elapsed + "  预计还需时间: **:**";
    return "deep scan: preparing, " + found_text(files) + elapsed + " elapsed";
  }
  const int step = carving ? 2 : 1;
  const uint64_t pos = carving ? f.progress_offset : f.detect_offset;
  // Each step gets its own starting time and offset, so the carving speed is not mixed with the
  // bytes covered during detection.
  if (step != step_) {
    step_ = step;
    step_time_ = f.elapsed;
    step_offset_ = pos;
  }
  const uint64_t end = f.part_offset + f.part_size;
  // The position is clamped to the partition, which keeps the percentage between 0 and 100: offset
  // 1000, size 4000 and position 2000 give 1000 done, or 25%.
  const uint64_t done = pos <= f.part_offset ? 0 : pos >= end ? f.part_size : pos - f.part_offset;
  const double pct = 100.0 * (double)done / (double)f.part_size;
  const double seconds = f.elapsed - step_time_;
  // The speed is the average since the step was first seen, and stays 0 until a second has passed
  // and the position has moved. Going from 1 GB to 1.5 GB in 10 seconds gives 50 MB/s; with 2 GB
  // left to carve, the time left is 40 seconds.
  const double rate = seconds >= 1 && pos > step_offset_ ? (double)(pos - step_offset_) / seconds : 0;
  std::string left;
  if (carving && rate > 0)
    left = duration((double)(end > pos ? end - pos : 0) / rate);
  if (chinese_) {
    std::string text = format("扫描进度: %.2f%%  已发现文件数: %u  已用时间: ", pct, files) + elapsed +
                       "  预计还需时间: " + (left.empty() ? "**:**" : left);
    if (rate > 0)
      text += format("  (%.1f MB/s)", rate / 1e6);
    return text;
  }
  std::string text = std::string(carving ? "deep scan: " : "deep scan, finding the block size: ") +
                     format("%.2f%% of %s, ", pct, gigabytes(f.part_size).c_str());
  if (rate > 0)
    text += format("%.1f MB/s, ", rate / 1e6);
  text += found_text(files) + elapsed + " elapsed";
  if (!left.empty())
    text += ", " + left + " left";
  return text;
}

std::string progress_text::finished(uint64_t files, double elapsed) const {
  if (chinese_)
    return format("扫描已完成！共发现文件数: %u  共用时间: ", (unsigned)files) + duration(elapsed);
  return "scan finished: " + found_text((unsigned)files, " in ") + duration(elapsed);
}

scan_progress::scan_progress(bool on, bool terminal)
    : on_(on), terminal_(terminal), text_(chinese_locale()), start_(std::chrono::steady_clock::now()) {}

uint64_t scan_progress::files_so_far() {
  // The carved candidates are followed from the last one counted (the carving pass only appends).
  if (scan_session != nullptr) {
    // Continuing after deep_last_ spares each tick a walk over the whole list. The pointer leads
    // into the session's result list, so that list must still exist when this runs.
    const carve_result_t *r =
        deep_last_ != nullptr ? result_list_next(deep_last_) : result_list_first(&scan_session->result_list);
    for (; r != nullptr; r = result_list_next(r)) {
      deep_last_ = r;
      if (r->size != 0)
        deep_files_++;
    }
  }
  return scan_fs_progress.files.load() + deep_files_;
}

void scan_progress::tick() {
  if (!on_)
    return;
  // last_shown_ means nothing until shown_ is set, so the first tick prints without waiting.
  const auto now = std::chrono::steady_clock::now();
  // A terminal line is rewritten four times a second, a log gets one line a second.
  if (shown_ && now - last_shown_ < std::chrono::milliseconds(terminal_ ? 250 : 1000))
    return;
  progress_figures f;
  f.scan_stage = scan_state.scan_stage.load();
  f.elapsed = std::chrono::duration<double>(now - start_).count();
  f.files = files_so_far();
  if (const partition *p = scan_state.scan_partition.load()) {
    f.part_offset = p->part_offset;
    f.part_size = p->part_size;
  }
  f.fs_done = scan_fs_progress.done.load();
  f.fs_total = scan_fs_progress.total.load();
  f.detect_offset = scan_params.detect_offset.load();
  f.progress_offset = scan_params.progress_offset.load();
  const std::string text = text_.line(f);
  if (terminal_)
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  shown_ = true;
  last_shown_ = now;
}

void scan_progress::finish(uint64_t files) {
  if (!on_)
    return;
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  const std::string text = text_.finished(files, elapsed);
  if (terminal_)
    std::fprintf(stderr, "\r\033[K%s\n", text.c_str());
  else
    std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // Later calls of tick, finish or end do nothing, so end adds no second newline.
  on_ = false;
}

void scan_progress::end() {
  if (on_ && terminal_ && shown_)
    std::fputc('\n', stderr);
  on_ = false;
}
