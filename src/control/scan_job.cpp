// The scan job: start, the worker, the progress poster, the result collector, pause and stop.
#include "control/scan_job.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <thread>

#include "carve/format_config.h"
#include "carve/result_list.h"
#include "carve/search_space.h"
#include "control/device_list.h"
#include "control/scan_session_file.h"
#include "disk/engine_log.h"
#include "control/usage_queue.h"
#include "report/usage_event.h"

scan_control scan_state;
carve_params_t scan_params;
carve_options_t scan_options;
carve_session *scan_session = nullptr;
file_list found_files;
dir_context scan_dir_context;
fs_stage_progress scan_fs_progress;

namespace {

constexpr int USAGE_UI_SCANNING = 104;

std::thread worker_thread;
std::thread collector_thread;
std::thread poster_thread;
std::atomic<unsigned> poll_interval{1000};
bool results_held = false;  // window thread: a scan's results wait to be discarded

// Stopping: a waiter thread joins the scan's threads and posts WM_SCAN_STOPPED with the serial of
// the scan it stopped (a message of an earlier scan is ignored).
std::thread stop_waiter;
std::atomic<bool> stop_waiter_done{false};
bool stop_pending = false;           // window thread
bool discard_after_export = false;   // window thread: WM_SCAN_STOPPED came while an export ran
int scan_serial = 0;                 // window thread
scan_page *scan_owner = nullptr;     // window thread: the page the scan files into

// Sleeps that a stop request or a change of the scan's stage cuts short: a sleeper wakes when the
// wake count moved on since it lay down.
std::mutex nap_mutex;
std::condition_variable nap_cv;
unsigned wake_count = 0; // guarded by nap_mutex

void nap(unsigned ms) {
  std::unique_lock<std::mutex> lk(nap_mutex);
  const unsigned seen = wake_count;
  nap_cv.wait_for(lk, std::chrono::milliseconds(ms),
                  [&] { return scan_params.run_flag.load() < 0 || wake_count != seen; });
}

void wake_sleepers() {
  std::lock_guard<std::mutex> g(nap_mutex);
  wake_count++;
  nap_cv.notify_all();
}

int64_t now_seconds() { return (int64_t)std::time(nullptr); }

void usage(const std::string &text) { queue_usage_event(USAGE_ACTION_SCAN, USAGE_UI_SCANNING, 0, text); }

unsigned exfat_used_space(list_search_space *space, disk *d, const partition *p) {
  return exfat_remove_used_space(space, p, d);
}

// The partition the worker scans: number n of the list (from 1). The others are freed.
partition *take_partition(list_part *parts, unsigned n) {
  partition *chosen = nullptr;
  unsigned i = 1;
  for (list_part *e = parts; e != nullptr; e = e->next, i++) {
    if (i == n && chosen == nullptr)
      chosen = e->part;
    else
      free_partition(e->part);
  }
  free_partition_list(parts, 0);
  return chosen;
}

void scan_worker(carve_session *session, unsigned partition_number, int stages, int oem_codepage) {
  disk *d = scan_state.scan_disk;
  list_part *parts = d->arch != nullptr ? d->arch->read(d, 0, 0) : nullptr;
  partition *p = take_partition(parts, partition_number);
  if (p == nullptr) {
    log_msg(LOG_INFO, "No partition to scan\n");
    scan_state.worker_result = SCAN_NO_PARTITION;
    scan_state.worker_running = false;
    wake_sleepers();
    return;
  }
  scan_params.partition = p;
  scan_state.scan_partition = p;
  log_partition(p, d);

  scan_dir_context.found_files = &found_files;
  scan_dir_context.deleted_only = (uint32_t)scan_state.recovery_mode;
  scan_dir_context.oem_codepage = oem_codepage;
  scan_dir_context.progress = &scan_fs_progress;
  usage("step_pos_1_begin");
  if (stages & STAGE_FS)
    filesystem_stage(d, p, &scan_dir_context);
  scan_state.carving_start_time = now_seconds();
  scan_state.scan_stage = 1;
  wake_sleepers(); // the collector files the listing now rather than at its next look

  // A resumed scan whose carving had finished has all its candidates already.
  if ((stages & STAGE_DEEP) && scan_params.run_flag.load() >= 0 && session->pass_state != PASS_DONE) {
    load_format_config(session);
    scan_params.progress_offset = PROGRESS_UNSET;
    usage("step_pos_1_end,step_pos_2_begin");
    carve_pass(session, &scan_params, &scan_options);
    usage("step_pos_2_end");
  }
  scan_state.scan_stage = 2;
  scan_state.worker_result = SCAN_DONE;
  scan_state.worker_running = false;
  wake_sleepers();
}

void progress_poster(scan_page *page) {
  const uint64_t size = scan_state.scan_disk->disk_size;
  while (scan_state.scan_stage.load() < 2 && scan_params.run_flag.load() >= 0) {
    const int v = progress_value(scan_params.progress_offset.load(), size);
    post_message(page->port, page->self(), WM_SCAN_PROGRESS, std::make_unique<int_param>(v));
    nap(poll_interval);
  }
  post_message(page->port, page->self(), WM_SCAN_PROGRESS, std::make_unique<int_param>(10000));
  scan_state.poster_running = false;
}

bool stopping() { return scan_params.run_flag.load() < 0; }

void collect_fs_results(scan_page *page) {
  while (scan_state.scan_stage.load() == 0 && !stopping())
    nap(poll_interval);
  if (stopping() || scan_state.scan_stage.load() <= 0)
    return;
  scan_state.fs_collector_busy = 1;
  for (file_entry *e = found_files.head; e != nullptr; e = e->next) {
    if (e->size != 0)
      page->cat.file_fs_entry(e);
    if (stopping() || scan_state.scan_stage.load() <= 0)
      break;
  }
  if (!stopping() && scan_state.scan_stage.load() > 0 && page->cat.fs_folder_count() > 0)
    send_message(page->port, page->self(), WM_FS_RESULTS);
  scan_state.fs_collector_busy = 0;
}

void collect_deep_results(scan_page *page, const carve_session *session) {
  scan_state.deep_collector_busy = 1;
  auto batch = std::make_unique<path_batch>();
  int64_t last_send = now_seconds();
  const carve_result_t *last = nullptr;
  auto following = [&]() {
    return last != nullptr ? result_list_next(last) : result_list_first(&session->result_list);
  };
  while (!stopping()) {
    const carve_result_t *r = following();
    if (r == nullptr) {
      if (scan_state.scan_stage.load() == 2) {
        // The pass appends nothing once it has returned: one more look, then the last batch.
        r = following();
        if (r == nullptr) {
          if (!batch->empty())
            send_message(page->port, page->self(), WM_DEEP_RESULTS, std::move(batch));
          break;
        }
      } else {
        nap(poll_interval);
        continue;
      }
    }
    last = r;
    if (r->size == 0)
      continue;
    carve_result_t *record = const_cast<carve_result_t *>(r);
    const std::string path = page->cat.deep_path(record);
    // Filed before it is announced, so the tree never counts a file the list cannot show yet.
    page->cat.file_deep_record(record, path);
    batch->add(path);
    const int64_t now = now_seconds();
    if (now - last_send >= 1) {
      send_message(page->port, page->self(), WM_DEEP_RESULTS, std::move(batch));
      batch = std::make_unique<path_batch>();
      last_send = now;
    }
  }
  scan_state.deep_collector_busy = 0;
}

void result_collector(scan_page *page, const carve_session *session) {
  nap(poll_interval);
  collect_fs_results(page);
  collect_deep_results(page, session);
  scan_state.collector_running = false;
}

void join_threads() {
  for (std::thread *t : {&worker_thread, &collector_thread, &poster_thread})
    if (t->joinable())
      t->join();
}

// Frees the results of the last scan. Only when none of its threads runs.
void discard_results(scan_page &page) {
  page.cat.discard();
  free_file_list(&found_files);
  carve_session_free(scan_session);
  scan_session = nullptr;
  if (scan_dir_context.close_dir != nullptr && scan_dir_context.private_data != nullptr)
    scan_dir_context.close_dir(&scan_dir_context);
  std::memset(&scan_dir_context, 0, sizeof(scan_dir_context));
  if (partition *p = scan_state.scan_partition.exchange(nullptr))
    free_partition(p);
  scan_params.partition = nullptr;
  if (scan_state.scan_disk != nullptr) {
    scan_state.scan_disk->close(scan_state.scan_disk);
    scan_state.scan_disk = nullptr;
  }
  scan_params.disk = nullptr;
  results_held = false;
  stop_pending = false;
  discard_after_export = false;
}

void join_stop_waiter() {
  if (stop_waiter.joinable())
    stop_waiter.join();
}

// The end of a stop, on the window thread once every thread of the scan has ended.
void finish_stop(scan_page &page) {
  join_threads();
  if (page.on_threads_stopped)
    page.on_threads_stopped();
  discard_results(page);
  if (page.on_stopped)
    page.on_stopped();
}

} // namespace

void set_scan_poll_ms(unsigned ms) { poll_interval = ms == 0 ? 1 : ms; }
unsigned scan_poll_ms() { return poll_interval; }

int progress_value(uint64_t progress_offset, uint64_t disk_size) {
  if (progress_offset == PROGRESS_UNSET)
    return 0;
  double a = (double)(progress_offset >> 20);
  double b = (double)(disk_size >> 20);
  if (b == 0) {
    // A disk below 1 MiB: the same ratio in bytes.
    a = (double)progress_offset;
    b = (double)disk_size;
    if (b == 0)
      return 0;
  }
  const double v = a * 10000 / b;
  return v > 10000 ? 10000 : (int)v;
}

bool scan_threads_running() {
  return scan_state.worker_running.load() || scan_state.collector_running.load() || scan_state.poster_running.load();
}

bool scan_finished() { return !scan_threads_running(); }

void refresh_status(scan_page &page, int value, int64_t now) {
  status_figures f;
  f.value = value;
  f.now = now;
  f.scan_stage = scan_state.scan_stage.load();
  f.scan_start_time = scan_state.scan_start_time.load();
  f.carving_start_time = scan_state.carving_start_time.load();
  f.fs_progress_ceiling = scan_state.fs_progress_ceiling;
  f.progress_offset = scan_params.progress_offset.load();
  f.found_count = page.cat.found_count();
  if (scan_session != nullptr) {
    std::lock_guard<std::mutex> g(scan_session->search_space.lock);
    status_refresh(page.timing, f, scan_state.carving_total, &scan_session->search_space);
  } else {
    status_refresh(page.timing, f, scan_state.carving_total, nullptr);
  }
  if (page.on_status)
    page.on_status();
}

scan_page::~scan_page() {
  // Unregistered first, so that a thread waiting on a send to this page is let go.
  const receiver_id id = self();
  registration_.release();
  export_forget_page(id);
  if (scan_owner != this)
    return;
  if (scan_threads_running())
    scan_params.run_flag = -1;
  wake_sleepers();
  join_stop_waiter();
  join_threads();
  discard_results(*this);
  scan_owner = nullptr;
}

long scan_page::on_message(port_message &m) {
  switch (m.id) {
  case WM_SCAN_PROGRESS: {
    const auto *v = dynamic_cast<const int_param *>(m.param.get());
    if (timing.stage_one_announced == 0 && scan_state.scan_stage.load() > 0) {
      timing.back_visible = true;
      timing.stage_one_announced = 1;
    }
    refresh_status(*this, v != nullptr ? v->value : 0, now_seconds());
    return 0;
  }
  case WM_DEEP_RESULTS: {
    std::unique_ptr<path_batch> batch(dynamic_cast<path_batch *>(m.param.get()));
    if (batch)
      m.param.release();
    cat.on_deep_results(std::move(batch));
    restore_check_marks(*this);
    if (on_results)
      on_results();
    return 0;
  }
  case WM_FS_RESULTS:
    cat.on_fs_results();
    restore_check_marks(*this);
    if (on_results)
      on_results();
    return 0;
  case WM_SCAN_STOPPED: {
    const auto *v = dynamic_cast<const int_param *>(m.param.get());
    if (v == nullptr || v->value != scan_serial || !stop_pending)
      return 0; // a stop of an earlier scan
    join_stop_waiter();
    if (export_in_progress()) {
      discard_after_export = true; // the export's worker still reads the results
      return 0;
    }
    finish_stop(*this);
    return 0;
  }
  case WM_EXPORT_PROGRESS:
    export_view_progress(*this, m);
    return 0;
  case WM_EXPORT_FINISHED:
    export_worker_ended(*this, m);
    if (discard_after_export && stop_pending)
      finish_stop(*this);
    return 0;
  default:
    return 0;
  }
}

int start_scan(scan_page &page) {
  if (scan_threads_running() || export_in_progress())
    return -1;
  if (stop_pending) {
    // A stop whose message never came (its page went away): once its waiter has ended, the
    // results are discarded here.
    if (!stop_waiter_done.load())
      return -1;
    join_stop_waiter();
  }
  join_threads();
  discard_results(page);
  scan_serial++;
  scan_owner = &page;

  reset_timing(page.timing);
  page.last_export_dir.clear();

  scan_params.disk = nullptr;
  scan_params.partition = nullptr;
  scan_params.blocksize = 0;
  scan_params.pass = 0;
  scan_params.status = 0;
  scan_params.export_dir = nullptr;
  scan_params.file_nbr = 0;
  scan_params.stats = nullptr;
  scan_params.offset = 0;
  scan_params.progress_offset = 0;
  scan_params.detect_offset = PROGRESS_UNSET;
  scan_fs_progress.files = 0;
  scan_fs_progress.done = 0;
  scan_fs_progress.total = 0;
  scan_params.run_flag = 1;
  scan_options = carve_options_t();
  scan_options.paranoid = 1;
  scan_options.list = nullptr; // the session's enable list
  scan_state.recovery_mode = page.recovery_mode;
  scan_state.disk_index = page.disk_index;
  scan_state.scan_stage = 0;

  disk *d = nullptr;
  if (!page.target_path.empty()) {
    d = open_scan_target(page.target_path, 0);
  } else {
    disk_list *list = build_device_list(page.recovery_mode, 0);
    d = take_device(list, page.disk_index, page.removable_edition);
    free_disk_list(list);
  }
  if (d == nullptr)
    return -1;
  page.device_name = d->device != nullptr ? d->device : page.target_path;
  page.resume_error.clear();
  page.pending_fs_checks.clear();
  page.pending_deep_checks.clear();
  scan_session_data resumed;
  if (!page.resume_file.empty()) {
    if (load_scan_session(page.resume_file, identify_disk(d, page.device_name), resumed, page.resume_error) != 0) {
      d->close(d);
      return -1;
    }
    page.partition_number = resumed.partition_number;
    page.recovery_mode = resumed.recovery_mode;
    page.stages = resumed.stages;
    scan_state.recovery_mode = page.recovery_mode;
    page.pending_fs_checks = std::move(resumed.checked_fs);
    page.pending_deep_checks = std::move(resumed.checked_deep);
  }
  // A partition other than the first carries its number, so two partitions never share a folder.
  std::string drive = drive_text_of(page.device_name);
  if (page.partition_number > 1)
    drive += " (" + std::to_string(page.partition_number) + ")";
  page.cat.set_drive_text(drive);
  scan_state.scan_disk = d;
  scan_params.disk = d;

  static std::minstd_rand rng((unsigned)std::time(nullptr));
  scan_state.scan_start_time = now_seconds();
  scan_state.carving_start_time = 0;
  scan_state.fs_progress_ceiling = 30 + (int)(rng() % 10);
  scan_state.carving_total = 0;
  usage("pos:DoScan,seqdk:" + std::to_string(page.disk_index));

  scan_session = carve_session_new();
  scan_session->fs_hooks = {fat_remove_used_space, exfat_used_space, ntfs_remove_used_space};
  scan_params.stop_offset = page.stop_at;
  if (!page.resume_file.empty()) {
    restore_carve_session(resumed, scan_session);
    if (resumed.pass_state == PASS_STOPPED) {
      scan_params.blocksize = resumed.blocksize;
      scan_params.offset = resumed.grid_offset;
      scan_params.file_nbr = resumed.file_nbr;
    }
  }

  if (page.start_paused)
    scan_params.run_flag = timing_toggle_pause(page.timing, now_seconds());
  results_held = true;
  scan_state.worker_result = SCAN_RUNNING;
  scan_state.worker_running = true;
  scan_state.collector_running = true;
  scan_state.poster_running = true;
  worker_thread = std::thread(scan_worker, scan_session, page.partition_number, page.stages, page.oem_codepage);
  collector_thread = std::thread(result_collector, &page, scan_session);
  poster_thread = std::thread(progress_poster, &page);
  return 0;
}

bool stop_scan_asks() { return scan_state.scan_stage.load() == 1 && scan_threads_running(); }

bool scan_stop_pending() { return stop_pending; }

void request_stop_scan(scan_page &page) {
  if (stop_pending)
    return; // already on its way
  const int stage = scan_state.scan_stage.load();
  // In the file-system stage (or when the worker found no partition) nothing is shown yet, but the
  // threads must not go on into a whole carving pass either.
  if (stage == 1 || (stage == 0 && scan_threads_running()))
    scan_params.run_flag = -1;
  request_stop_export();
  wake_sleepers();
  stop_pending = true;
  join_stop_waiter();
  stop_waiter_done = false;
  message_port *port = &page.port;
  const receiver_id to = page.self();
  const int serial = scan_serial;
  // The collector may be inside a send to the window thread: that thread goes on handling
  // messages while this one waits.
  stop_waiter = std::thread([port, to, serial] {
    join_threads();
    stop_waiter_done = true;
    post_message(*port, to, WM_SCAN_STOPPED, std::make_unique<int_param>(serial));
  });
}

void toggle_pause(scan_page &page) {
  if (scan_params.run_flag.load() < 0)
    return;
  scan_params.run_flag = timing_toggle_pause(page.timing, now_seconds());
  if (page.on_status)
    page.on_status();
}
