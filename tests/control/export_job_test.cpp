// The export job on a real image: layout and times, the pause it takes and gives back, failures,
// stopping early, the questions and notices, and the folders it refuses.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "carve/result_list.h"
#include "control/export_guard.h"
#include "control/export_job.h"
#include "scan_harness.h"
#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// A copy operation wrapped around the file system's own: it notes the run flag during every copy,
// can fail chosen copies, and can hold the first copy until the progress window has closed.
int (*original_copy)(disk *, const partition *, dir_context *, const file_entry *) = nullptr;
std::atomic<int> copies{0};
std::mutex seen_lock;
std::vector<int> run_flags_seen;
int fail_every = 0;          // fail copies number k with k % fail_every == 0 (0: none)
bool hold_first_copy = false;
std::atomic<bool> release_copy{false}; // lets a held first copy go on

int recording_copy(disk *d, const partition *p, dir_context *ctx, const file_entry *e) {
  const int k = ++copies;
  {
    std::lock_guard<std::mutex> g(seen_lock);
    run_flags_seen.push_back(scan_params.run_flag.load());
  }
  if (hold_first_copy && k == 1)
    while (export_running.load() == 1 && !release_copy.load())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (fail_every != 0 && k % fail_every == 0)
    return -1;
  return original_copy(d, p, ctx, e);
}

void install_copy_hook() {
  copies = 0;
  run_flags_seen.clear();
  fail_every = 0;
  hold_first_copy = false;
  release_copy = false;
  original_copy = scan_dir_context.copy_file;
  scan_dir_context.copy_file = recording_copy;
}

std::vector<std::string> files_below(const std::string &dir) {
  std::vector<std::string> out;
  if (fs::exists(dir))
    for (const auto &e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file())
        out.push_back(e.path().string());
  return out;
}

int64_t mtime_of(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (int64_t)st.st_mtime : -1;
}

export_options auto_close(std::vector<std::string> *labels = nullptr) {
  export_options o;
  if (labels)
    o.on_report = [labels](export_progress_view &v) { labels->push_back(v.label); };
  return o;
}

} // namespace

TEST(ExportJob, WhilePausedTheScanStaysPausedAndFilesKeepTheirTimes) {
  REQUIRE_FIXTURE(image, "fat12");
  const std::string before = sha256_file(image);
  scan_harness h(image);
  h.page.start_paused = true;
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_fs_results());
  h.page.cat.check_files({});
  const int total = h.page.cat.checked_fs_count() + h.page.cat.checked_deep_count();
  ASSERT_GT(total, 0);
  install_copy_hook();
  const std::string out = scratch_dir("export-paused");
  h.user.directory_answers = {out};
  std::vector<std::string> labels;
  const export_summary s = h.recover(auto_close(&labels));
  ASSERT_EQ(s.status, EXPORT_FINISHED);
  EXPECT_EQ(s.export_dir, out + "/沃岚数据恢复导出目录");
  EXPECT_EQ(h.page.last_export_dir, out);
  EXPECT_EQ(s.done, total);
  EXPECT_EQ(s.fs_failures + s.deep_failures, 0);
  EXPECT_FALSE(s.stopped);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "恢复完成，共导出 " + std::to_string(total) + " 个文件。");
  for (int flag : run_flags_seen)
    EXPECT_EQ(flag, 0);
  EXPECT_EQ(scan_params.run_flag.load(), 0); // a scan paused by the user stays paused

  // Every file lands under its folder path, with its size and its modification time.
  int checked = 0;
  for (const auto &[folder, entries] : h.page.cat.fs_checked())
    for (const file_entry *e : entries) {
      const std::string path = s.export_dir + "/" + folder + "/" + entry_base_name(e->name);
      SCOPED_TRACE(path);
      ASSERT_TRUE(fs::exists(path));
      EXPECT_EQ(fs::file_size(path), e->size);
      if (e->mtime != 0) {
        EXPECT_EQ(mtime_of(path), e->mtime);
      }
      checked++;
    }
  // The pause reaches the carving pass at its next block: on a busy machine the pass may have
  // carved a few blocks before it, and what it found is exported as well.
  EXPECT_EQ(checked, h.page.cat.checked_fs_count());
  EXPECT_EQ((int)files_below(s.export_dir).size(), total);
  EXPECT_FALSE(fs::exists(s.export_dir + "/.kovrinta-staging-" + std::to_string(getpid())));

  toggle_pause(h.page);
  ASSERT_TRUE(h.until_finished());
  EXPECT_EQ(sha256_file(image), before); // nothing was written to the image
}

TEST(ExportJob, WhileCarvingTheCarvingPausesAndResumes) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  h.page.start_paused = true;
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_fs_results());
  h.page.cat.check_files({});
  install_copy_hook();
  toggle_pause(h.page); // carving runs again
  h.user.directory_answers = {scratch_dir("export-carving")};
  const export_summary s = h.recover(auto_close());
  ASSERT_EQ(s.status, EXPORT_FINISHED);
  ASSERT_FALSE(run_flags_seen.empty());
  for (int flag : run_flags_seen)
    EXPECT_EQ(flag, 0); // paused for every copy
  EXPECT_EQ(scan_params.run_flag.load(), 1);
  ASSERT_TRUE(h.until_finished());
  EXPECT_EQ(scan_state.scan_stage.load(), 2);
}

TEST(ExportJob, FailuresAreCountedAndNothingIsLeftOfThem) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  h.page.cat.check_files({});
  const int fs_total = h.page.cat.checked_fs_count();
  const int total = fs_total + h.page.cat.checked_deep_count();
  ASSERT_GE(fs_total, 2);
  install_copy_hook();
  fail_every = 2;
  h.user.directory_answers = {scratch_dir("export-failures")};
  std::vector<std::string> labels;
  const export_summary s = h.recover(auto_close(&labels));
  EXPECT_EQ(s.done, total);
  EXPECT_EQ(s.fs_failures, fs_total / 2);
  EXPECT_EQ(s.deep_failures, 0);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "恢复完成，共导出 " + std::to_string(total - fs_total / 2) + " 个文件。");
  EXPECT_EQ((int)files_below(s.export_dir).size(), total - fs_total / 2);

  // One checked file whose copy fails: the completion text counts 0 files.
  bool first = true;
  h.page.cat.check_files([&](const std::string &folder, const std::string &) {
    const bool take = first && folder.find("深度扫描结果") == std::string::npos;
    first = first && !take;
    return take;
  });
  ASSERT_EQ(h.page.cat.checked_fs_count() + h.page.cat.checked_deep_count(), 1);
  install_copy_hook();
  fail_every = 1;
  labels.clear();
  h.user.directory_answers = {scratch_dir("export-one-failure")};
  const export_summary one = h.recover(auto_close(&labels));
  EXPECT_EQ(one.fs_failures, 1);
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back(), "恢复完成，共导出 0 个文件。");
  EXPECT_TRUE(files_below(one.export_dir).empty());
}

TEST(ExportJob, ClosingTheWindowEarlyStopsBeforeTheNextFile) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  h.page.cat.check_files({});
  ASSERT_GE(h.page.cat.checked_fs_count(), 2);
  install_copy_hook();
  hold_first_copy = true;
  int reports = 0;
  bool ended = false;
  export_summary s;
  export_options o;
  o.on_report = [&](export_progress_view &) { reports++; };
  o.on_finished = [&](const export_summary &r) {
    s = r;
    ended = true;
  };
  h.user.directory_answers = {scratch_dir("export-stopped")};
  ASSERT_EQ(h.recover_click(o), EXPORT_STARTED);
  ASSERT_TRUE(h.until([] { return copies.load() >= 1; }));
  // The close button while the first file is being copied: the window asks, then closes.
  ASSERT_TRUE(h.page.export_view.close_asks());
  ASSERT_TRUE(h.user.ask_ok_cancel(EXPORT_STOP_QUESTION, APP_TITLE));
  h.page.export_view.close();
  ASSERT_TRUE(h.until([&] { return ended; }));
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.done, 1); // the file in hand is finished, no further one is started
  EXPECT_LT(s.done, s.total);
  EXPECT_EQ(reports, 0); // no report after the window closed
  EXPECT_FALSE(h.page.export_view.close_asks());
  EXPECT_FALSE(export_in_progress());
  EXPECT_EQ(h.stop(), 0);
}

TEST(ExportJob, StartReturnsAtOnceAndTheWorkerCopiesTheListsCheckedAtTheStart) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  h.page.cat.check_files({});
  const int total = h.page.cat.checked_fs_count() + h.page.cat.checked_deep_count();
  ASSERT_GE(h.page.cat.checked_fs_count(), 2);
  install_copy_hook();
  hold_first_copy = true;
  bool ended = false;
  export_summary s;
  export_options o;
  o.on_finished = [&](const export_summary &r) {
    s = r;
    ended = true;
  };
  h.user.directory_answers = {scratch_dir("export-snapshot")};
  // Returns while the worker is held inside its first copy.
  ASSERT_EQ(h.recover_click(o), EXPORT_STARTED);
  ASSERT_TRUE(h.until([] { return copies.load() >= 1; }));
  EXPECT_TRUE(export_in_progress());
  EXPECT_TRUE(h.page.export_view.close_asks());
  EXPECT_EQ(h.page.export_view.total, total);
  EXPECT_EQ(start_export(h.page, scratch_dir("export-snapshot-2")), EXPORT_BUSY);
  EXPECT_EQ(start_scan(h.page), -1);

  // The user unchecks everything and the lists are emptied while the worker runs: it goes on
  // with what was checked when it started.
  h.page.cat.check_files([](const std::string &, const std::string &) { return false; });
  h.page.cat.uncheck_all_files();
  release_copy = true;
  ASSERT_TRUE(h.until([&] { return ended; }));
  EXPECT_FALSE(s.stopped);
  EXPECT_EQ(s.total, total);
  EXPECT_EQ(s.done, total);
  EXPECT_EQ(s.fs_failures + s.deep_failures, 0);
  EXPECT_EQ((int)files_below(s.export_dir).size(), total);
  EXPECT_TRUE(h.page.export_view.finished);
  EXPECT_FALSE(h.page.export_view.close_asks());
  EXPECT_FALSE(export_in_progress());
}

TEST(ExportJob, StoppingTheScanStopsTheExportAndFreesTheResultsAfterIt) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  std::vector<std::string> order;
  h.page.on_stopped = [&] {
    order.push_back("stopped");
    EXPECT_FALSE(export_in_progress());
  };
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  h.page.cat.check_files({});
  ASSERT_GE(h.page.cat.checked_fs_count(), 2);
  install_copy_hook();
  hold_first_copy = true;
  export_summary s;
  export_options o;
  o.on_finished = [&](const export_summary &r) {
    s = r;
    order.push_back("export ended");
    EXPECT_NE(found_files.head, nullptr); // still there while the worker ran
  };
  h.user.directory_answers = {scratch_dir("export-scan-stopped")};
  ASSERT_EQ(h.recover_click(o), EXPORT_STARTED);
  ASSERT_TRUE(h.until([] { return copies.load() >= 1; }));
  EXPECT_FALSE(stop_scan_asks()); // the scan had finished
  EXPECT_EQ(h.stop(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"export ended", "stopped"}));
  EXPECT_TRUE(s.stopped);
  EXPECT_EQ(s.done, 1);
  EXPECT_EQ(found_files.head, nullptr);
}

TEST(ExportJob, NoticesNothingCheckedCancelledAndEmptyDirectory) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  EXPECT_EQ(h.recover().status, EXPORT_NOTHING_CHECKED);
  ASSERT_EQ(h.user.notices.size(), 1u);
  EXPECT_EQ(h.user.notices[0], "沃岚数据恢复: 请选择需要恢复的文件");

  // A folder whose list was emptied in the list still counts as a selection.
  h.page.cat.set_fs_checked("fat12.img/none", {});
  EXPECT_EQ(h.recover().status, EXPORT_CANCELLED); // no directory chosen
  EXPECT_EQ(start_export(h.page, ""), EXPORT_NO_DIRECTORY); // nothing is shown by control itself
  EXPECT_EQ(h.user.notices.size(), 1u);
  h.user.directory_answers = {""};
  EXPECT_EQ(h.recover().status, EXPORT_NO_DIRECTORY);
  EXPECT_EQ(h.user.notices.back(), "沃岚数据恢复: 请您选择一个导出目录");
  // Total 0: the job runs and copies nothing.
  h.page.cat.recount_checked();
  h.user.directory_answers = {scratch_dir("export-empty")};
  const export_summary s = h.recover(auto_close());
  EXPECT_EQ(s.status, EXPORT_FINISHED);
  EXPECT_EQ(s.total, 0);
  EXPECT_EQ(s.done, 0);
}

TEST(ExportJob, TwoFilesOfTheSamePathAreBothKept) {
  REQUIRE_FIXTURE(image, "fat12");
  scan_harness h(image, STAGE_FS);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  const fs_folder_map folders = h.page.cat.fs_folders_copy();
  ASSERT_FALSE(folders.empty());
  const auto &[folder, entries] = *folders.begin();
  file_entry *e = entries.front();
  h.page.cat.set_fs_checked(folder, {e, e});
  h.user.directory_answers = {scratch_dir("export-twice")};
  const export_summary s = h.recover(auto_close());
  EXPECT_EQ(s.done, 2);
  const std::string name = entry_base_name(e->name);
  const size_t dot = name.rfind('.');
  const std::string second = dot == std::string::npos || dot == 0
                                 ? name + " (2)"
                                 : name.substr(0, dot) + " (2)" + name.substr(dot);
  const std::string dir = s.export_dir + "/" + folder;
  ASSERT_TRUE(fs::exists(dir + "/" + name));
  ASSERT_TRUE(fs::exists(dir + "/" + second));
  EXPECT_EQ(sha256_file(dir + "/" + name), sha256_file(dir + "/" + second));
}

TEST(ExportGuard, RelatedDevicesFromSysfs) {
  const std::string root = scratch_dir("fake-sysfs");
  auto put = [&](const std::string &rel, const std::string &text) {
    write_file_bytes(root + "/" + rel, std::vector<uint8_t>(text.begin(), text.end()));
  };
  put("block/sda/dev", "8:0\n");
  put("block/sda/sda1/dev", "8:1\n");
  put("block/sda/sda1/partition", "1\n");
  put("block/sda/sda2/dev", "8:2\n");
  put("block/sda/sda2/partition", "2\n");
  put("block/loop3/dev", "7:3\n");
  put("block/loop3/loop3p1/dev", "259:0\n");
  put("block/loop3/loop3p1/partition", "1\n");
  const std::string backing = root + "/image.img";
  put("image.img", "data");
  put("block/loop3/loop/backing_file", backing + "\n");
  fs::create_directories(root + "/dev/block");
  fs::create_symlink("../../block/sda", root + "/dev/block/8:0");
  fs::create_symlink("../../block/sda/sda1", root + "/dev/block/8:1");
  fs::create_symlink("../../block/loop3", root + "/dev/block/7:3");

  EXPECT_EQ(related_block_devices(makedev(8, 1), root), (std::vector<dev_t>{makedev(8, 1), makedev(8, 0)}));
  EXPECT_EQ(related_block_devices(makedev(8, 0), root),
            (std::vector<dev_t>{makedev(8, 0), makedev(8, 1), makedev(8, 2)}));
  struct stat st;
  ASSERT_EQ(::stat(backing.c_str(), &st), 0);
  EXPECT_EQ(loop_devices_backed_by(st.st_dev, st.st_ino, root), (std::vector<dev_t>{makedev(7, 3), makedev(259, 0)}));
  EXPECT_TRUE(loop_devices_backed_by(st.st_dev, st.st_ino + 1, root).empty());
}

TEST(ExportGuard, AFolderOnTheScannedBlockDeviceIsRefused) {
  const std::string folder = scratch_dir("guard-block");
  // The block device this folder's file system comes from, if any.
  std::string source;
  {
    struct stat st;
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    std::string mi;
    run_command("cat /proc/self/mountinfo", &mi);
    const std::string key = " " + std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) + " ";
    size_t at = mi.find(key);
    if (at != std::string::npos) {
      const size_t eol = mi.find('\n', at);
      const std::string line = mi.substr(at, eol - at);
      const size_t sep = line.find(" - ");
      char fstype[64], src[512];
      if (sep != std::string::npos && std::sscanf(line.c_str() + sep + 3, "%63s %511s", fstype, src) == 2)
        source = src;
    }
  }
  struct stat dev;
  if (source.empty() || ::stat(source.c_str(), &dev) != 0 || !S_ISBLK(dev.st_mode))
    GTEST_SKIP() << "the scratch folder does not lie on a block device here";
  EXPECT_TRUE(export_target_refused(folder, source));
  EXPECT_TRUE(export_target_refused(folder + "/not/yet/made", source));
  EXPECT_FALSE(export_target_refused(folder, "/dev/null"));
}

namespace {
struct loop_mount {
  std::string loop, mnt;
  ~loop_mount() {
    if (!mnt.empty())
      run_command("umount '" + mnt + "' 2>/dev/null", nullptr);
    if (!loop.empty())
      run_command("losetup -d " + loop + " 2>/dev/null", nullptr);
  }
};
} // namespace

TEST(ExportGuard, AFolderOnAFileSystemMountedFromTheScannedImageIsRefused) {
  REQUIRE_FIXTURE(fat12, "fat12");
  if (!have_program("mkfs.ext4") || !have_program("losetup") || geteuid() != 0)
    GTEST_SKIP() << "needs mkfs.ext4, losetup and root";
  // An ext4 image holding a JPEG (taken from the fat12 fixture), so the scan finds something.
  const std::string dir = scratch_dir("guard-loop");
  const std::vector<uint8_t> img = read_file_bytes(fat12);
  ASSERT_GT(img.size(), 66560u + 11024u);
  write_file_bytes(dir + "/content/photo.jpg", std::vector<uint8_t>(img.begin() + 66560, img.begin() + 66560 + 11024));
  const std::string image = dir + "/disk.img";
  std::string out;
  ASSERT_EQ(run_command("PATH=$PATH:/sbin:/usr/sbin mkfs.ext4 -q -F -d '" + dir + "/content' '" + image + "' 8M 2>&1", &out), 0)
      << out;
  const std::string before = sha256_file(image);

  loop_mount m;
  if (run_command("losetup -r -f --show '" + image + "' 2>/dev/null", &out) != 0 || out.empty())
    GTEST_SKIP() << "losetup is not permitted here";
  m.loop = out.substr(0, out.find('\n'));
  const std::string mnt = dir + "/mnt";
  fs::create_directories(mnt);
  if (run_command("mount -o ro " + m.loop + " '" + mnt + "' 2>/dev/null", nullptr) != 0)
    GTEST_SKIP() << "mount is not permitted here";
  m.mnt = mnt;

  EXPECT_TRUE(export_target_refused(mnt, image));
  EXPECT_TRUE(export_target_refused(mnt + "/new/folder", image));
  EXPECT_FALSE(export_target_refused(dir, image)); // the folder holding the image is another device

  scan_harness h(image);
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  h.page.cat.check_files({});
  ASSERT_GT(h.page.cat.checked_deep_count(), 0);
  // The refused folder is answered with the notice and the chooser again.
  const std::string good = scratch_dir("guard-loop-out");
  h.user.directory_answers = {mnt, good};
  const export_summary s = h.recover(auto_close());
  ASSERT_EQ(h.user.notices.size(), 1u);
  EXPECT_EQ(h.user.notices[0], EXPORT_REFUSED_TEXT);
  EXPECT_EQ(s.status, EXPORT_FINISHED);
  EXPECT_EQ(s.export_dir, good + "/沃岚数据恢复导出目录");
  EXPECT_EQ(s.fs_failures + s.deep_failures, 0);
  // Only a refused folder: the chooser is cancelled after the notice.
  h.user.directory_answers = {mnt};
  EXPECT_EQ(h.recover(auto_close()).status, EXPORT_CANCELLED);
  EXPECT_EQ(sha256_file(image), before);
}
