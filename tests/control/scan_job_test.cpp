// The scan job on real images: both stages, progress, pause, stop, and the device list.
#include <string>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "control/device_list.h"
#include "disk/disk_mem.h"
#include "scan_harness.h"
#include "support/fixtures.h"

namespace {

int filed_deep_records() {
  int n = 0;
  if (scan_session == nullptr)
    return n;
  for (const carve_result_t *r = result_list_first(&scan_session->result_list); r != nullptr; r = result_list_next(r))
    n += r->size != 0;
  return n;
}

} // namespace

TEST(ScanJob, BothStagesFileTheirResultsAndTheProgressEndsAt10000) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  ASSERT_EQ(start_scan(h.page), 0);
  EXPECT_EQ(h.page.device_name, image);
  EXPECT_EQ(h.page.cat.drive_text(), "fat12.img");
  ASSERT_TRUE(h.until_finished());
  EXPECT_EQ(scan_state.scan_stage.load(), 2);
  EXPECT_EQ(scan_state.worker_result.load(), SCAN_DONE);
  const int fs = filed_fs_entries();
  const int deep = filed_deep_records();
  EXPECT_GT(fs, 0);
  EXPECT_GT(deep, 0);
  EXPECT_EQ(h.page.cat.found_count(), fs + deep);
  EXPECT_EQ(h.page.count(WM_FS_RESULTS), 1);
  ASSERT_FALSE(h.page.progress.empty());
  EXPECT_EQ(h.page.progress.back(), 10000);
  EXPECT_TRUE(h.page.timing.back_visible);
  EXPECT_EQ(h.page.timing.status_text.rfind("扫描已完成！共发现文件数: ", 0), 0u) << h.page.timing.status_text;
  ASSERT_NE(h.page.cat.item_of("fat12.img 深度扫描结果/图像/jpg"), nullptr);

  // Back after the scan finished: no question, the results are gone.
  EXPECT_FALSE(stop_scan_asks());
  EXPECT_EQ(h.stop(), 0);
  EXPECT_TRUE(h.user.questions.empty());
  EXPECT_EQ(h.page.count(WM_SCAN_STOPPED), 1);
  EXPECT_EQ(found_files.head, nullptr);
  EXPECT_EQ(scan_session, nullptr);
  EXPECT_EQ(h.page.cat.tree().size(), 0u);
  EXPECT_EQ(scan_state.scan_disk, nullptr);
}

TEST(ScanJob, StopWhileCarvingAsksAndFreesOnlyAfterTheThreadsEnded) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  int stopped_calls = 0;
  h.page.on_stopped = [&] { stopped_calls++; };
  // Started paused: the carving pass waits at its first block, so the scan is still carving
  // whenever the test looks, however slow the machine.
  h.page.start_paused = true;
  ASSERT_EQ(start_scan(h.page), 0);
  EXPECT_EQ(scan_params.run_flag.load(), 0);
  EXPECT_EQ(h.page.timing.pause_button_text, "继续扫描");
  ASSERT_TRUE(h.until_fs_results());
  EXPECT_EQ(scan_state.scan_stage.load(), 1);
  EXPECT_TRUE(scan_threads_running());
  EXPECT_TRUE(stop_scan_asks());

  h.user.answer_ok = false;
  EXPECT_EQ(h.back(), -1);
  EXPECT_FALSE(scan_stop_pending());
  EXPECT_EQ(scan_params.run_flag.load(), 0); // declined: nothing changed
  EXPECT_NE(found_files.head, nullptr);
  EXPECT_GT(h.page.cat.found_count(), 0);

  // OK: the request returns at once, before any message was handled; the results stay until the
  // page hears that every thread has ended.
  h.user.answer_ok = true;
  EXPECT_EQ(h.back(), 0);
  ASSERT_EQ(h.user.questions.size(), 2u);
  EXPECT_EQ(h.user.questions[0], "沃岚数据恢复: 是否停止当前扫描丢失的数据?");
  EXPECT_EQ(scan_params.run_flag.load(), -1);
  EXPECT_TRUE(scan_stop_pending());
  EXPECT_NE(found_files.head, nullptr);
  EXPECT_NE(scan_session, nullptr);
  EXPECT_EQ(h.page.count(WM_SCAN_STOPPED), 0);
  request_stop_scan(h.page); // a second click changes nothing
  EXPECT_EQ(start_scan(h.page), -1); // nor does a new scan start meanwhile

  ASSERT_TRUE(h.until([] { return !scan_stop_pending(); }));
  EXPECT_EQ(h.page.count(WM_SCAN_STOPPED), 1);
  EXPECT_EQ(h.page.ids.back(), WM_SCAN_STOPPED); // the threads' messages all came before it
  EXPECT_EQ(stopped_calls, 1);
  EXPECT_FALSE(scan_threads_running());
  EXPECT_EQ(scan_state.scan_stage.load(), 2); // the worker still ends the stage
  EXPECT_EQ(h.page.progress.back(), 10000);  // the poster's last value
  EXPECT_EQ(found_files.head, nullptr);
  EXPECT_EQ(scan_session, nullptr);
  EXPECT_EQ(h.page.cat.found_count(), 0);
}

TEST(ScanJob, APageThatGoesAwayStopsItsScanAndIsNeverCalledAfterwards) {
  REQUIRE_FIXTURE(image, "fat12");
  // The window closes while its scan carves (held by a pause), with or without a stop on its way
  // and with messages queued for it: the scan's threads end, its results go, nothing reaches the
  // page afterwards (ASan would see it), and the next page scans.
  for (const bool stop_first : {false, true}) {
    SCOPED_TRACE(stop_first);
    message_queue port;
    set_scan_poll_ms(10);
    file_types_use_path(std::string(KOVRINTA_SOURCE_DIR) + "/data/FileType.xml");
    auto gone = std::make_unique<recording_page>(port);
    gone->target_path = image;
    gone->recovery_mode = MODE_FORMATTED;
    gone->start_paused = true;
    ASSERT_EQ(start_scan(*gone), 0);
    for (int i = 0; i < 12000 && gone->count(WM_FS_RESULTS) == 0; i++)
      port.pump(10);
    ASSERT_EQ(gone->count(WM_FS_RESULTS), 1);
    if (stop_first)
      request_stop_scan(*gone);
    gone.reset();
    EXPECT_FALSE(scan_threads_running());
    EXPECT_FALSE(scan_stop_pending());
    EXPECT_EQ(found_files.head, nullptr);
    EXPECT_EQ(scan_session, nullptr);
    EXPECT_EQ(port.queued(), 0u);

    recording_page next(port);
    next.target_path = image;
    next.stages = STAGE_FS;
    ASSERT_EQ(start_scan(next), 0);
    for (int i = 0; i < 12000 && !scan_finished(); i++)
      port.pump(10);
    port.pump(0);
    EXPECT_GT(next.cat.found_count(), 0);
    EXPECT_EQ(next.count(WM_SCAN_STOPPED), 0);
  }
}

TEST(ScanJob, PauseThenContinueLetsTheCarvingFinish) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  h.page.start_paused = true;
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_fs_results());
  // Paused: the status line stays as it was.
  const std::string before = h.page.timing.status_text;
  h.port.pump(50);
  EXPECT_EQ(h.page.timing.status_text, before);
  EXPECT_EQ(scan_state.scan_stage.load(), 1);
  toggle_pause(h.page);
  EXPECT_EQ(scan_params.run_flag.load(), 1);
  EXPECT_EQ(h.page.timing.pause_button_text, "暂停扫描");
  ASSERT_TRUE(h.until_finished());
  EXPECT_EQ(scan_state.scan_stage.load(), 2);
  EXPECT_GT(filed_deep_records(), 0);
}

TEST(ScanJob, OneStageAlone) {
  REQUIRE_FIXTURE(image, "fat12");
  {
    scan_harness h(image, STAGE_FS);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    EXPECT_GT(filed_fs_entries(), 0);
    ASSERT_NE(scan_session, nullptr);
    EXPECT_EQ(result_list_first(&scan_session->result_list), nullptr);
  }
  {
    scan_harness h(image, STAGE_DEEP);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    EXPECT_EQ(found_files.head, nullptr);
    EXPECT_GT(filed_deep_records(), 0);
    EXPECT_EQ(h.page.count(WM_FS_RESULTS), 0);
  }
}

TEST(ScanJob, DeletedModeKeepsOnlyDeletedEntries) {
  REQUIRE_FIXTURE(image, "fat16");
  scan_harness h(image, STAGE_FS);
  h.page.recovery_mode = MODE_DELETED;
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  ASSERT_NE(found_files.head, nullptr);
  for (const file_entry *e = found_files.head; e != nullptr; e = e->next)
    EXPECT_TRUE(e->entry_status & FILE_STATUS_DELETED) << e->name;
}

TEST(ScanJob, TargetsThatDoNotScan) {
  {
    scan_harness h("/nonexistent/disk.img");
    EXPECT_EQ(start_scan(h.page), -1);
    EXPECT_FALSE(scan_threads_running());
  }
  REQUIRE_FIXTURE(image, "fat12");
  // A partition number beyond the table: the worker ends at once, and going back neither asks
  // nor hangs.
  scan_harness h(image);
  h.page.partition_number = 5;
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until([] { return scan_state.worker_result.load() == SCAN_NO_PARTITION; }));
  EXPECT_EQ(scan_state.scan_stage.load(), 0);
  EXPECT_FALSE(stop_scan_asks());
  EXPECT_EQ(h.stop(), 0);
  EXPECT_TRUE(h.user.questions.empty());
  EXPECT_FALSE(scan_threads_running());
}

TEST(ScanJob, ProgressValue) {
  const uint64_t MiB = 1 << 20;
  EXPECT_EQ(progress_value(~(uint64_t)0, 100 * MiB), 0);
  EXPECT_EQ(progress_value(0, 100 * MiB), 0);
  EXPECT_EQ(progress_value(50 * MiB, 100 * MiB), 5000);
  EXPECT_EQ(progress_value(50 * MiB + 1000, 100 * MiB), 5000); // whole MiB only
  EXPECT_EQ(progress_value(100 * MiB, 100 * MiB), 10000);
  EXPECT_EQ(progress_value(300 * MiB, 100 * MiB), 10000);
  EXPECT_EQ(progress_value(1000, 4000), 2500); // below 1 MiB: by bytes
}

namespace {
bool c_is_fixed(const disk *d) { return std::string(d->device).find("C:") != std::string::npos; }
} // namespace

TEST(DeviceList, RowsCountOnlyEligibleDevicesInTheRemovableEdition) {
  disk_list *list = nullptr;
  for (const char *name : {"\\\\.\\C:", "\\\\.\\D:", "\\\\.\\E:"})
    list = add_disk(list, mem_disk_open(std::vector<uint8_t>(4096), name));
  set_fixed_drive_test_hook(c_is_fixed);
  const std::vector<device_row> removable = describe_devices(list, MODE_DELETED, true);
  ASSERT_EQ(removable.size(), 2u);
  EXPECT_EQ(removable[0].name, "D:");
  EXPECT_EQ(removable[1].name, "E:");
  EXPECT_EQ(describe_devices(list, MODE_DELETED, false).size(), 3u);

  disk *d = take_device(list, 0, true); // row 0 of the removable edition is D:
  ASSERT_NE(d, nullptr);
  EXPECT_STREQ(d->device, "\\\\.\\D:");
  d->close(d);
  EXPECT_EQ(take_device(list, 5, false), nullptr);
  disk *c = take_device(list, 0, false);
  ASSERT_NE(c, nullptr);
  EXPECT_STREQ(c->device, "\\\\.\\C:");
  c->close(c);
  set_fixed_drive_test_hook(nullptr);
  free_disk_list(list);

  EXPECT_EQ(mode_word_of("deleted"), 1);
  EXPECT_EQ(mode_word_of("recycle"), 1);
  EXPECT_EQ(mode_word_of("formatted"), 3);
  EXPECT_EQ(mode_word_of("usb"), 3);
  EXPECT_EQ(mode_word_of("full"), 3);
  EXPECT_EQ(mode_word_of("partition"), 4);
  EXPECT_EQ(mode_word_of("other"), 0);
}

TEST(ScanJob, TheStagesReportHowFarTheyCame) {
  // What a status line reads while the scan runs: the file-system stage counts the files it
  // appends (the NTFS record scan also its records), and the block-size detection, which runs
  // before the carving pass reports anything, leaves its position.
  struct row {
    const char *image;
    bool records_counted; // NTFS: the record scan reports done and total
    bool detected;        // no cluster size known: the block size is detected
  } rows[] = {{"fat12", false, false}, {"ntfs", true, false}, {"raw-carve", false, true}};
  for (const row &r : rows) {
    SCOPED_TRACE(r.image);
    REQUIRE_FIXTURE(image, r.image);
    scan_harness h(image);
    ASSERT_EQ(start_scan(h.page), 0);
    ASSERT_TRUE(h.until_finished());
    EXPECT_EQ(scan_fs_progress.files.load(), (uint64_t)filed_fs_entries());
    if (r.records_counted) {
      EXPECT_GT(scan_fs_progress.total.load(), 0u);
      EXPECT_EQ(scan_fs_progress.done.load(), scan_fs_progress.total.load());
    } else {
      EXPECT_EQ(scan_fs_progress.total.load(), 0u);
    }
    const uint64_t detected = scan_params.detect_offset.load();
    if (r.detected) {
      EXPECT_NE(detected, PROGRESS_UNSET);
      EXPECT_LE(detected, scan_state.scan_disk->disk_size);
    } else {
      EXPECT_EQ(detected, PROGRESS_UNSET);
    }
  }
}
