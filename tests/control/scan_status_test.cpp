// The status line of a scan: duration texts, the file-system stage's percentage, the carving stage's
// percentage and estimate, pause and continue.
#include <gtest/gtest.h>

#include "carve/search_space.h"
#include "control/scan_status.h"

namespace {

constexpr uint64_t UNSET = ~(uint64_t)0;

// A search space of the given runs (inclusive ends), freed with the object.
struct space_of {
  explicit space_of(std::initializer_list<std::pair<uint64_t, uint64_t>> runs) {
    for (const auto &[s, e] : runs)
      search_space_add_untagged(&list, s, e);
  }
  ~space_of() { search_space_free(&list); }
  list_search_space list;
};

status_figures carving_at(int64_t now, uint64_t offset, int value) {
  status_figures f;
  f.scan_stage = 1;
  f.scan_start_time = 1000;
  f.carving_start_time = 1000;
  f.now = now;
  f.progress_offset = offset;
  f.value = value;
  f.found_count = 7;
  return f;
}

} // namespace

TEST(ScanStatus, DurationTextTable) {
  const struct {
    int32_t seconds;
    const char *text;
  } cases[] = {{0, "00分00秒"},     {59, "00分59秒"},     {60, "00分60秒"},         {61, "01分01秒"},
               {3600, "60分00秒"},  {3659, "60分59秒"},   {3660, "01时01分00秒"},   {86399, "23时59分59秒"},
               {-5, "00分-5秒"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(duration_text(c.seconds), c.text);
  }
}

TEST(ScanStatus, FileSystemStageRisesToTheCeilingAndTheBarNeverGoesBack) {
  scan_timing t;
  uint64_t total = 0;
  status_figures f;
  f.scan_stage = 0;
  f.scan_start_time = 1000;
  f.fs_progress_ceiling = 30;
  f.found_count = 0;
  const struct {
    int64_t after;
    const char *percent;
    int bar;
  } steps[] = {{0, "0.00%", 0}, {179, "17.90%", 17}, {180, "30.00%", 30}, {900, "30.00%", 30}};
  for (const auto &s : steps) {
    SCOPED_TRACE(s.after);
    f.now = 1000 + s.after;
    f.value = 9999; // ignored during the file-system stage
    status_refresh(t, f, total, nullptr);
    EXPECT_EQ(t.status_text, std::string("扫描进度: ") + s.percent + "  已发现文件数: 0  已用时间: " + t.elapsed_text);
    EXPECT_EQ(t.bar, s.bar);
  }
  EXPECT_EQ(t.elapsed_text, "15分00秒");
  EXPECT_EQ(total, 0u);
}

TEST(ScanStatus, CarvingStageNeverShowsLessThanTheBarAndFinishes) {
  scan_timing t;
  uint64_t total = 0;
  space_of space({{1 << 20, (2 << 20) - 1}});
  t.bar = 40;
  status_refresh(t, carving_at(1010, UNSET, 1234), total, &space.list);
  EXPECT_EQ(t.status_text, "扫描进度: 40.00%  已发现文件数: 7  已用时间: 00分10秒  预计还需时间: **:**");
  EXPECT_EQ(total, 0u); // nothing reported yet: no estimate, no total
  status_refresh(t, carving_at(1011, UNSET, 5678), total, &space.list);
  EXPECT_EQ(t.bar, 56);
  status_refresh(t, carving_at(1020, UNSET, 10000), total, &space.list);
  EXPECT_EQ(t.status_text, "扫描已完成！共发现文件数: 7  共用时间: 00分20秒");
  EXPECT_EQ(t.bar, 100);
}

TEST(ScanStatus, EstimateFromTheSearchSpaceAndTheCarvingRate) {
  scan_timing t;
  uint64_t total = 0;
  // Two runs of 1000 bytes each (as end - start); a run starting at 0 does not count.
  space_of space({{0, 99}, {1000, 2000}, {5000, 6000}});
  // Half of the first run done after 10 s: 50 bytes/s, 1500 bytes left, 30 s.
  status_refresh(t, carving_at(1010, 1500, 100), total, &space.list);
  EXPECT_EQ(total, 2000u);
  EXPECT_EQ(t.remaining_text, "00分30秒");
  // Past the first run and into the second: done = 1000 + 500 after 20 s -> 75 bytes/s, 500 left: 6 s.
  status_refresh(t, carving_at(1020, 5500, 100), total, &space.list);
  EXPECT_EQ(t.remaining_text, "00分06秒");
  // Zero seconds of carving: the estimate is skipped and the last one stays.
  status_refresh(t, carving_at(1000, 5500, 100), total, &space.list);
  EXPECT_EQ(t.remaining_text, "00分06秒");
  // The total is computed once.
  space_of other({{1000, 100000}});
  status_refresh(t, carving_at(1030, 1500, 100), total, &other.list);
  EXPECT_EQ(total, 2000u);
}

TEST(ScanStatus, PauseAndContinueLeaveThePausedTimeOut) {
  scan_timing t;
  uint64_t total = 0;
  space_of space({{1000, 11000}});
  EXPECT_EQ(t.pause_button_text, "暂停扫描");
  EXPECT_EQ(timing_toggle_pause(t, 1010), 0);
  EXPECT_EQ(t.pause_button_text, "继续扫描");
  EXPECT_EQ(t.running, 0);
  // While paused the status line does not change.
  t.status_text = "before";
  EXPECT_LT(status_refresh(t, carving_at(1020, 3000, 100), total, &space.list), 0);
  EXPECT_EQ(t.status_text, "before");
  EXPECT_EQ(timing_toggle_pause(t, 1040), 1);
  EXPECT_EQ(t.pause_button_text, "暂停扫描");
  EXPECT_EQ(t.paused_seconds, 30);
  // 50 s since the start, 30 of them paused: 20 s elapsed; 2000 bytes in 20 s = 100 bytes/s,
  // 8000 left: 80 s.
  status_refresh(t, carving_at(1050, 3000, 100), total, &space.list);
  EXPECT_EQ(t.elapsed_text, "00分20秒");
  EXPECT_EQ(t.remaining_text, "01分20秒");
  reset_timing(t);
  EXPECT_EQ(t.elapsed_text, "00:00");
  EXPECT_EQ(t.remaining_text, "**:**");
  EXPECT_EQ(t.paused_seconds, 0);
  EXPECT_EQ(t.running, 1);
}
