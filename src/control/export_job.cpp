// The export job: start, the worker, and the progress window's model.
#include "control/export_job.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

#include "carve/carve_output.h"
#include "control/export_guard.h"
#include "control/platform.h"
#include "control/scan_job.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/dir.h"
#include "fs/export_path.h"
#include "control/usage_queue.h"
#include "report/usage_event.h"

// Permission for the worker to go on: start_export sets it to 1 before the thread starts, and the
// worker tests it before each file. Zero does not mean the export has ended, because the worker
// may still be busy with a file; export_in_progress answers that.
std::atomic<uint8_t> export_running{0};

namespace {

constexpr int USAGE_UI_SCANNING = 104;

int64_t now_seconds() { return (int64_t)std::time(nullptr); }

std::string without_colons(const std::string &s) {
  std::string out;
  for (char c : s)
    if (c != ':')
      out += c;
  return out;
}

// Makes the folder and its missing parents: 0, or the errno that kept it from being made.
int ensure_dirs(const std::string &dir) {
  if (is_folder(dir))
    return 0;
  // Cleared first so that an error left by an earlier call is not reported as the reason here.
  errno = 0;
  eng_free(make_dirs(dir.c_str()));
  const int err = errno;
  // The folder test decides, not errno. When no folder resulted and errno is 0 or EEXIST,
  // something other than a folder occupies the name, hence ENOTDIR.
  return is_folder(dir) ? 0 : (err != 0 && err != EEXIST ? err : ENOTDIR);
}

// dir/name, or dir/"stem (k).ext" when that path is taken: written by this export or already on the
// disk (an earlier export into the same folder keeps its files).
std::string unused_target(const std::string &dir, const std::string &name, const std::set<std::string> &written) {
  std::string path = dir + "/" + name;
  if (written.count(path) == 0 && !path_exists(path))
    return path;
  // Only the last dot separates the extension: "a.tar.gz" becomes "a.tar (2).gz". A leading dot
  // does not count, so ".profile" becomes ".profile (2)".
  const size_t dot = name.rfind('.');
  const std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
  const std::string ext = (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
  for (int k = 2;; k++) {
    path = dir + "/" + stem + " (" + std::to_string(k) + ")" + ext;
    if (written.count(path) == 0 && !path_exists(path))
      return path;
  }
}

// What the worker gets: the checked lists as they were when the export started, and where to
// report. It never reads the catalogue or the page.
struct export_work {
  // Points into the page that started the export, so the worker must be joined before that page
  // goes away; export_forget_page does this.
  message_port *port;
  receiver_id to;
  std::string export_dir;
  fs_folder_map fs_files;
  deep_folder_map deep_files;
  export_summary result;
};

// The export that runs (one at a time, program-wide; window thread).
struct running_export {
  std::thread worker;
  // The thread works on this object through a raw pointer: join the worker before resetting it.
  std::unique_ptr<export_work> work;
  export_options options;
};
running_export current;

// One export from start to end on the worker thread: file-system entries first, then carved
// candidates. Both passes share the counters and the set of names used. The totals reach the
// summary only when run ends; until then the window learns of them through progress messages.
class export_worker_run {
public:
  explicit export_worker_run(export_work &w) : w_(w) {}

  void run() {
    int running = 1;
    // Pauses the scan only if it was running (1 to 0). Any other value stays as it is and
    // paused_here is false, so the end of the export does not set a scan running that it had not
    // paused.
    const bool paused_here = scan_params.run_flag.compare_exchange_strong(running, 0);
    last_report_ = now_seconds();
    export_fs_files();
    export_deep_files();
    // Given back unless the scan was stopped (or paused by the user) meanwhile.
    int paused = 0;
    if (paused_here)
      scan_params.run_flag.compare_exchange_strong(paused, 1);
    // This report ignores the one-second spacing; without it the window could miss the last files
    // and never see done reach the total. A stopped export sends none and is marked in the summary
    // instead.
    if (export_running.load() == 1)
      report();
    else
      w_.result.stopped = true;
    const std::string text = "pathfaild:" + std::to_string(fs_failures_) + ",deepfaild:" + std::to_string(deep_failures_) +
                             ",outdir:" + w_.export_dir;
    queue_usage_event(USAGE_ACTION_EXPORT, USAGE_UI_SCANNING, 0, text);
    w_.result.done = done_;
    w_.result.fs_failures = fs_failures_;
    w_.result.deep_failures = deep_failures_;
    w_.result.bytes = bytes_;
  }

private:
  void report() {
    post_message(*w_.port, w_.to, WM_EXPORT_PROGRESS,
                 std::make_unique<export_progress>(done_, fs_failures_ + deep_failures_, bytes_));
  }

  void maybe_report() {
    const int64_t now = now_seconds();
    if (now - last_report_ >= 1) {
      last_report_ = now;
      report();
    }
  }

  // A file that did not come out: the reason (errno text, or what went wrong without one) goes to
  // the log and into the summary's list of reasons.
  void failed(const std::string &what, int err, const char *without_errno) {
    const std::string reason = err != 0 ? std::strerror(err) : without_errno;
    log_msg(LOG_ERROR, "Cannot export %s: %s\n", what.c_str(), reason.c_str());
    auto &reasons = w_.result.failure_reasons;
    // Equal reasons share one entry with a count: three files failing for lack of space give one
    // line with 3.
    auto it = std::find_if(reasons.begin(), reasons.end(), [&](const auto &r) { return r.first == reason; });
    if (it == reasons.end())
      reasons.emplace_back(reason, 1);
    else
      it->second++;
  }

  // Gives an exported file its time; a file whose time cannot be set is removed. 0, or the errno.
  int set_times_or_remove(const std::string &path, int64_t mtime, int64_t atime) {
    // A time of 0 means there is none to set, and the file stays.
    if (mtime == 0 || set_file_times(path, mtime, atime) == 0)
      return 0;
    // A failure without errno becomes EIO, since returning 0 would tell the caller that the file
    // is in place.
    const int err = errno != 0 ? errno : EIO;
    remove_file(path);
    return err;
  }

  // Moves what the copy left in the staging folder to dir under names not taken yet. 0, or -1 with
  // *err the errno.
  int place_staged(const file_entry *e, const std::string &dir, int *err) {
    const std::vector<std::string> produced = folder_entries(staging_);
    const std::string own = export_safe_component(entry_base_name(e->name));
    std::vector<std::string> keep = produced;
    // When the copy produced the entry's own name, only that file is moved and the rest is left
    // for copy_fs_entry to delete. Otherwise the names were chosen by the copy and everything
    // produced is kept.
    if (std::find(produced.begin(), produced.end(), own) != produced.end())
      keep = {own};
    if ((*err = ensure_dirs(dir)) != 0)
      return -1;
    int rc = 0;
    for (const std::string &f : keep) {
      std::string target = unused_target(dir, f, written_);
      // The name was free when tested, but another program can take it before the move. The rename
      // therefore refuses to replace, and EEXIST leads to the next free name, at most 100 times.
      int moved = rename_no_replace(staging_ + "/" + f, target);
      for (int tries = 0; moved != 0 && errno == EEXIST && tries < 100; tries++) {
        written_.insert(target); // taken meanwhile: the next free name
        target = unused_target(dir, f, written_);
        moved = rename_no_replace(staging_ + "/" + f, target);
      }
      // One file that cannot be moved does not hold up the others, but the entry as a whole still
      // counts as failed.
      if (moved != 0) {
        *err = errno;
        log_msg(LOG_ERROR, "Cannot move %s to %s: %s\n", f.c_str(), target.c_str(), std::strerror(*err));
        rc = -1;
        continue;
      }
      written_.insert(target);
      // An access time of 0 is replaced by the modification time. A target removed here stays in
      // written_, so its name is not used again in this export.
      if (const int t = set_times_or_remove(target, e->mtime, e->atime != 0 ? e->atime : e->mtime)) {
        *err = t;
        rc = -1;
      }
    }
    return rc;
  }

  // One file-system entry: copied into a private staging folder first, so that the names the copy
  // chose are known (the record copy names its files itself) and nothing is overwritten.
  int copy_fs_entry(disk *d, const partition *p, bool ntfs, file_entry *e, const std::string &dir) {
    dir_context &ctx = scan_dir_context;
    // Reset for each entry, otherwise the error of an earlier file would be blamed on this one.
    ctx.output_errno = 0;
    int err = ensure_dirs(staging_);
    int rc = err != 0 ? -1 : 0;
    if (rc == 0) {
      // The copy functions take their destination from the shared context. It borrows the text of
      // staging_ for the length of the call and is cleared right afterwards.
      ctx.local_dir = staging_.c_str();
      // On NTFS-like partitions the record number is enough to copy the file; elsewhere the file
      // system's own copy function is needed, and a missing one fails the entry.
      if (ntfs)
        rc = undelete_record_to_dir(&ctx, e->inode);
      else
        rc = ctx.copy_file != nullptr ? ctx.copy_file(d, p, &ctx, e) : -1;
      ctx.local_dir = nullptr;
      err = ctx.output_errno;
    }
    // A copy that reports success yet leaves no file is a failure too. Its err is normally 0 then,
    // so the fallback text becomes the reason.
    if (rc >= 0 && folder_entries(staging_).empty()) {
      log_msg(LOG_ERROR, "Nothing was written for %s\n", e->name ? e->name : "");
      rc = -1;
    }
    if (rc >= 0)
      rc = place_staged(e, dir, &err);
    // Runs after success and failure alike: place_staged takes whatever lies in the staging folder
    // as belonging to the current entry, so nothing may remain for the next one.
    for (const std::string &f : folder_entries(staging_))
      remove_file(staging_ + "/" + f);
    if (rc < 0)
      failed(e->name ? e->name : "", err, "the file's data could not be copied");
    return rc;
  }

  void export_fs_files() {
    if (w_.fs_files.empty())
      return;
    disk *d = scan_state.scan_disk;
    const partition *p = scan_state.scan_partition.load();
    const bool ntfs = p != nullptr && is_ntfs_like(p);
    // Staging lies inside the export folder so that files can be renamed into place, which does
    // not work across file systems. The process id keeps two running programs apart.
    staging_ = w_.export_dir + "/.kovrinta-staging-" + std::to_string(process_id());
    for (const auto &[key, entries] : w_.fs_files) {
      const std::string dir = export_join(w_.export_dir, without_colons(key));
      for (file_entry *e : entries) {
        // A stop takes effect between files; the one in hand is completed first.
        if (export_running.load() != 1)
          return finish_staging();
        // Counts files attempted, including those that fail, so done can reach the total. The
        // bytes are the listed sizes, not what was written.
        done_++;
        bytes_ += e->size;
        log_msg(LOG_ERROR, "path rec file: %d\t%s\n", (int)e->inode, e->name ? e->name : "");
        const int rc = (d != nullptr && p != nullptr) ? copy_fs_entry(d, p, ntfs, e, dir) : -1;
        if (rc < 0)
          fs_failures_++;
        maybe_report();
      }
    }
    finish_staging();
  }

  void finish_staging() {
    if (!staging_.empty())
      remove_folder(staging_);
  }

  void export_deep_files() {
    // The writer's own parameters: the running carving pass keeps scan_params to itself.
    carve_params_t params;
    params.disk = scan_state.scan_disk;
    params.partition = scan_state.scan_partition.load();
    params.blocksize = 0; // chunks of 64 KiB
    params.export_dir = w_.export_dir.c_str();
    for (const auto &[key, records] : w_.deep_files) {
      const std::string dir = w_.export_dir + "/" + export_relative_dir(key);
      for (carve_result_t *r : records) {
        if (export_running.load() != 1)
          return;
        done_++;
        bytes_ += r->size;
        if (export_deep_file(params, dir, r) < 0)
          deep_failures_++;
        maybe_report();
      }
    }
  }

  // One carved candidate into dir under a name not taken yet. 0, or -1 (the reason recorded).
  int export_deep_file(const carve_params_t &params, const std::string &dir, const carve_result_t *r) {
    int err = ensure_dirs(dir);
    if (err == 0) {
      const std::string target = unused_target(dir, r->name, written_);
      // Reserved before writing, so the name is not handed out again even if this candidate fails
      // and leaves no file.
      written_.insert(target);
      // The times are set only after the data was written. If writing fails with err still 0, the
      // reason recorded is the fallback text below.
      if (export_candidate_to(&params, target, r, &err) == 0 && (err = set_times_or_remove(target, r->mtime, r->mtime)) == 0)
        return 0;
    }
    failed(dir + "/" + r->name, err, "the candidate is empty");
    return -1;
  }

  export_work &w_;
  int done_ = 0;
  int fs_failures_ = 0;
  int deep_failures_ = 0;
  uint64_t bytes_ = 0;
  int64_t last_report_ = 0;
  std::string staging_;
  std::set<std::string> written_;
};

void export_worker(export_work *w) {
  export_worker_run(*w).run();
  // Posted last, with a copy of the summary, so the window thread that joins on receiving it
  // hardly waits.
  post_message(*w->port, w->to, WM_EXPORT_FINISHED, std::make_unique<export_finished>(w->result));
}

// Does nothing when no worker was started or it was already joined, which makes a repeated call
// harmless.
void join_worker() {
  if (current.worker.joinable())
    current.worker.join();
}

} // namespace

// ---- the progress window's model ----

export_progress_view::export_progress_view(int total_files, std::string dir)
    : total(total_files), export_dir(std::move(dir)) {}

// Reports for an empty export are ignored, which also keeps the percentage from dividing by zero.
void export_progress_view::apply(const export_progress &r) {
  if (total <= 0)
    return;
  reports++;
  done = r.done;
  failures = r.failures;
  bytes = r.bytes;
  // Widened to 64 bits because done * 100 overflows an int above about 21 million files. The
  // result is rounded down: 1 of 3 gives 33.
  bar = (int)((int64_t)done * 100 / total);
  char buf[128];
  if (done < total) {
    std::snprintf(buf, sizeof(buf), "文件正在恢复中(%d/%d)...", done, total);
  } else {
    finished = true;
    // Failures are taken off only here: 10 files with 2 failures announce 8 exported.
    std::snprintf(buf, sizeof(buf), "恢复完成，共导出 %d 个文件。", total - failures);
  }
  label = buf;
}

// Asks for the stop without waiting. running stays true until export_worker_ended handles the
// worker's last message, while reports arriving in between are dropped.
void export_progress_view::close() {
  closed = true;
  if (running)
    request_stop_export();
}

// ---- helpers ----

std::string export_dir_of(const std::string &chosen) {
#ifdef _WIN32
  return chosen + "\\" + EXPORT_FOLDER_NAME;
#else
  return chosen + "/" + EXPORT_FOLDER_NAME;
#endif
}

std::string export_relative_dir(const std::string &folder_path) {
  const std::string plain = without_colons(folder_path);
  std::string out;
  size_t pos = 0;
  // The bound includes the end of the text so that the last component is handled; empty components
  // are dropped. "C:/a//b" becomes "C/a/b", each component passing through export_safe_component
  // separately so that the separators survive.
  while (pos <= plain.size()) {
    size_t slash = plain.find('/', pos);
    if (slash == std::string::npos)
      slash = plain.size();
    if (slash > pos) {
      if (!out.empty())
        out += "/";
      out += export_safe_component(plain.substr(pos, slash - pos));
    }
    pos = slash + 1;
  }
  return out;
}

int set_file_times(const std::string &path, int64_t mtime, int64_t atime) { return file_set_times(path, mtime, atime); }

// ---- start and end ----

void request_stop_export() { export_running = 0; }

// True from start_export until the window thread has handled the worker's end, even after a stop
// was requested, so a second export cannot replace a thread that is still running.
bool export_in_progress() { return current.work != nullptr; }

// An export belonging to another page is left alone. Discarding the options means on_finished is
// not called for a page that goes away, and a finish message that still arrives finds no work and
// is ignored.
void export_forget_page(receiver_id page) {
  if (current.work == nullptr || current.work->to != page)
    return;
  request_stop_export();
  join_worker(); // at most the file in hand
  export_running = 0;
  current.work.reset();
  current.options = export_options();
}

export_notice export_notice_of(int status) {
  switch (status) {
  case EXPORT_NOTHING_CHECKED:
    return {EXPORT_NOTHING_CHECKED_TEXT, APP_TITLE};
  case EXPORT_NO_DIRECTORY:
    return {EXPORT_NO_DIRECTORY_TEXT, APP_TITLE};
  case EXPORT_REFUSED:
    return {EXPORT_REFUSED_TEXT, ""};
  default:
    return {};
  }
}

int start_export(scan_page &page, const std::string &folder, const export_options &options) {
  // The first condition that applies decides the status. Nothing on the page changes until all of
  // them have passed, so a refused folder is not remembered as the last one.
  if (export_in_progress() || scan_stop_pending())
    return EXPORT_BUSY;
  const catalogue &cat = page.cat;
  if (cat.fs_checked().empty() && cat.deep_checked().empty())
    return EXPORT_NOTHING_CHECKED;
  if (folder.empty())
    return EXPORT_NO_DIRECTORY;
  if (export_target_refused(folder, page.device_name))
    return EXPORT_REFUSED;
  page.last_export_dir = folder;
  const std::string export_dir = export_dir_of(folder);
  auto work = std::make_unique<export_work>();
  work->port = &page.port;
  work->to = page.self();
  work->export_dir = export_dir;
  // Copies the lists, so check marks changed during the export have no effect on it. The records
  // themselves are not copied and must stay alive until the worker ends.
  work->fs_files = cat.fs_checked();
  work->deep_files = cat.deep_checked();
  int fs_count = 0, deep_count = 0;
  for (const auto &[key, entries] : work->fs_files)
    fs_count += (int)entries.size();
  for (const auto &[key, records] : work->deep_files)
    deep_count += (int)records.size();
  const std::string start_text = "pre:1,tpath:" + std::to_string(fs_count) + ",tdeep:" + std::to_string(deep_count);
  queue_usage_event(USAGE_ACTION_EXPORT, USAGE_UI_SCANNING, 1, start_text);

  page.export_view = export_progress_view(fs_count + deep_count, export_dir);
  page.export_view.running = true;
  current.options = options;
  current.work = std::move(work);
  // Set before the thread exists: a worker that found 0 would take the export as stopped and copy
  // nothing.
  export_running = 1;
  current.worker = std::thread(export_worker, current.work.get());
  return EXPORT_STARTED;
}

void export_view_progress(scan_page &page, port_message &m) {
  const auto *r = dynamic_cast<const export_progress *>(m.param.get());
  export_progress_view &view = page.export_view;
  if (r == nullptr || view.closed || !view.running)
    return; // no report after the window closed
  view.apply(*r);
  if (current.options.on_report)
    current.options.on_report(view);
}

void export_worker_ended(scan_page &page, port_message &m) {
  const auto *f = dynamic_cast<const export_finished *>(m.param.get());
  if (f == nullptr || current.work == nullptr)
    return;
  // The worker is joined before its work is freed, and the folder is read from the work before the
  // reset.
  join_worker();
  export_running = 0;
  export_summary result = f->summary;
  result.status = EXPORT_FINISHED;
  // The total is what was asked for, so after a stop it can exceed the number done.
  result.total = page.export_view.total;
  result.export_dir = current.work->export_dir;
  current.work.reset();
  page.export_view.running = false;
  // Moved out first and called last, when no export is registered any more, so the callback can
  // start the next one.
  const auto on_finished = std::move(current.options.on_finished);
  current.options = export_options();
  if (on_finished)
    on_finished(result);
}
