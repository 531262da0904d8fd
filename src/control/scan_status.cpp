// Status line of a running scan.
#include "control/scan_status.h"

#include <cstdarg>
#include <cstdio>

#include "carve/search_space.h"
#include "report/os_calls.h"

namespace {

// Turns the figures of a scan into the texts and bar position kept in scan_timing. Each call of
// status_refresh derives the percentage from elapsed time before the carving stage and from the
// posted value during it, when it also calls estimate_remaining. Pausing clears the running flag,
// which stops the refresh; continuing adds the pause to paused_seconds, which both the elapsed
// time and the carving rate leave out.
constexpr uint64_t OFFSET_UNSET = ~(uint64_t)0;

std::string format(const char *fmt, ...) PRINTF_LIKE(1, 2);
std::string format(const char *fmt, ...) {
  char buf[512];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof(buf), fmt, ap);
  va_end(ap);
  return buf;
}

} // namespace

std::string duration_text(int32_t s) {
  if (s > 60) {
    int32_t m = s / 60;
    const int32_t r = s % 60;
    if (m > 60) {
      // 3725 seconds give m = 62 and r = 5; h = 1 takes 60 off m, so the text reads 01时02分05秒.
      const int32_t h = s / 3600;
      m -= 60 * h;
      return format("%02d时%02d分%02d秒", h, m, r);
    }
    return format("%02d分%02d秒", m, r);
  }
  return format("%02d分%02d秒", 0, s);
}

void reset_timing(scan_timing &t) { t = scan_timing(); }

void estimate_remaining(scan_timing &t, const status_figures &f, uint64_t &carving_total, const list_search_space *space) {
  const uint64_t pos = f.progress_offset;
  // Offset 0 and the all-ones value both mean no position, so neither leads to an estimate.
  const bool reported = pos != 0 && pos != OFFSET_UNSET;
  if (carving_total == 0 && reported && space != nullptr) {
    uint64_t total = 0;
    for (const alloc_data_t *r = space->head; r != nullptr; r = r->next)
      if (r->start != 0 && r->end != 0)
        total += r->end - r->start;
    carving_total = total;
  }
  if (carving_total == 0 || !reported || space == nullptr)
    return;
  uint64_t done = 0;
  for (const alloc_data_t *r = space->head; r != nullptr; r = r->next) {
    if (r->start == 0 || r->end == 0)
      continue;
    if (pos >= r->end)
      done += r->end - r->start;
    else if (pos >= r->start)
      done += pos - r->start;
  }
  if (done == 0)
    return;
  // A scan that has carved for no time net of its pauses has no rate yet: no estimate.
  const int64_t seconds = f.now - f.carving_start_time - t.paused_seconds;
  if (seconds <= 0)
    return;
  // Whole bytes per second: 600 of 1000 bytes in 20 seconds give 30, leaving 400 / 30 = 13
  // seconds. A rate rounded down to 0 must not reach the division below.
  const uint64_t rate = done / (uint64_t)seconds;
  if (rate == 0)
    return;
  const uint64_t left = done >= carving_total ? 0 : (carving_total - done) / rate;
  t.remaining_text = duration_text((int32_t)left);
}

double status_refresh(scan_timing &t, const status_figures &f, uint64_t &carving_total, const list_search_space *space) {
  if (t.running == 0)
    return -1;
  const int64_t elapsed = f.now - f.scan_start_time - t.paused_seconds;
  t.elapsed_text = duration_text((int32_t)elapsed);
  t.shown_count = f.found_count;
  int v = f.value;
  if (f.scan_stage < 1) {
    // With a ceiling of 30, 90 seconds give 90 * 30 * 100 / 300 = 900, shown as 9.00%; from 180
    // seconds on it is 30.00%.
    v = elapsed < 180 ? (int)(elapsed * f.fs_progress_ceiling * 100 / 300) : f.fs_progress_ceiling * 100;
    t.status_text = format("扫描进度: %.2f%%  已发现文件数: %d  已用时间: ", v / 100.0, t.shown_count) + t.elapsed_text;
  } else {
    estimate_remaining(t, f, carving_total, space);
    if (v >= 10000) {
      t.status_text = format("扫描已完成！共发现文件数: %d  共用时间: ", t.shown_count) + t.elapsed_text;
    } else {
      // A posted 2950 with the bar already at 30 is raised to 3000, so the text does not fall
      // behind the bar.
      if (v < t.bar * 100)
        v = t.bar * 100;
      t.status_text = format("扫描进度: %.2f%%  已发现文件数: %d  已用时间: ", v / 100.0, t.shown_count) +
                      t.elapsed_text + "  预计还需时间: " + t.remaining_text;
    }
  }
  int p = v / 100;
  if (p < 0)
    p = 0;
  if (p > t.bar)
    t.bar = p > 100 ? 100 : p;
  return v / 100.0;
}

int timing_toggle_pause(scan_timing &t, int64_t now) {
  if (t.running == 1) {
    t.pause_button_text = "继续扫描";
    t.pause_started = now;
    t.running = 0;
    return 0;
  }
  t.pause_button_text = "暂停扫描";
  t.paused_seconds += (int)(now - t.pause_started);
  t.running = 1;
  return 1;
}
