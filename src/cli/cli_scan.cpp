// kovrinta scan and kovrinta recover: the scan job and the export job of the windows, driven from
// the command line. The main thread plays the scanning window: it pumps the job's messages, shows
// the status line on stderr, and lists or exports what the catalogue filed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>

#include "carve/carve_output.h"
#include "carve/result_list.h"
#include "cli/cli.h"
#include "cli/cli_progress.h"
#include "cli/cli_text.h"
#include "control/export_guard.h"
#include "control/export_job.h"
#include "control/platform.h"
#include "control/scan_job.h"
#include "control/scan_session_file.h"
#include "disk/engine_log.h"
#include "partition/partition.h"

namespace {

// A notice of the windows, on stderr in one line.
void show_notice(const std::string &text) {
  std::string line = text;
  for (char &c : line)
    if (c == '\n')
      c = ' ';
  std::fprintf(stderr, "kovrinta: %s\n", line.c_str());
}

// The back button: the command line never asks, it stops and handles messages until the scan's
// threads have ended and its results are gone.
void stop_and_discard(message_queue &port, scan_page &page) {
  request_stop_scan(page);
  while (scan_stop_pending())
    port.pump(50);
}

// Ctrl-C (or a TERM) while a scan that is to be saved runs: the main loop stops the scan, saves it
// and ends.
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int signal) { interrupted = signal; }

// The handlers for as long as a scan with --save-session runs.
class interrupt_guard {
public:
  explicit interrupt_guard(bool on) : on_(on) {
    if (!on_)
      return;
    interrupted = 0;
#ifndef _WIN32
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, &old_int_);
    sigaction(SIGTERM, &sa, &old_term_);
#else
    // The C runtime turns Ctrl-C and Ctrl-Break into SIGINT; TERM is never raised from outside.
    old_int_ = std::signal(SIGINT, on_interrupt);
    old_term_ = std::signal(SIGTERM, on_interrupt);
#endif
  }
  ~interrupt_guard() { release(); }
  void release() {
    if (!on_)
      return;
#ifndef _WIN32
    sigaction(SIGINT, &old_int_, nullptr);
    sigaction(SIGTERM, &old_term_, nullptr);
#else
    std::signal(SIGINT, old_int_);
    std::signal(SIGTERM, old_term_);
#endif
    on_ = false;
  }

private:
  bool on_;
#ifndef _WIN32
  struct sigaction old_int_ {};
  struct sigaction old_term_ {};
#else
  void (*old_int_)(int) = SIG_DFL;
  void (*old_term_)(int) = SIG_DFL;
#endif
};

// The status line, rewritten in place on a terminal.
class progress_line {
public:
  explicit progress_line(bool on) : on_(on) {}
  void show(const std::string &text) {
    if (!on_)
      return;
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  void end() {
    if (on_ && shown_)
      std::fputc('\n', stderr);
    shown_ = false;
  }

private:
  bool on_;
  bool shown_ = false;
};

// ---- listing ----

struct listed_counts {
  unsigned fs = 0;
  unsigned deep = 0;
};

// The found files in the order the catalogue files them: the file-system entries, then the
// carved candidates.
listed_counts list_results(const scan_page &page, bool json) {
  listed_counts n;
  const std::string &drive = page.cat.drive_text();
  for (const file_entry *e = found_files.head; e != nullptr; e = e->next) {
    if (e->size == 0)
      continue;
    n.fs++;
    const std::string name = e->name ? e->name : "";
    const std::string folder = fs_folder_path(drive, name);
    const bool deleted = (e->entry_status & FILE_STATUS_DELETED) != 0;
    if (json) {
      json_object o;
      o.str("stage", "fs").str("folder", folder).str("name", entry_base_name(e->name)).str("path", name);
      o.unum("size", e->size).num("mtime", e->mtime).boolean("deleted", deleted).unum("inode", e->inode);
      std::printf("%s\n", o.text().c_str());
    } else {
      std::printf("fs    %-8s %12llu  %s/%s\n", deleted ? "deleted" : "live", (unsigned long long)e->size,
                  text_escape(folder).c_str(), text_escape(entry_base_name(e->name)).c_str());
    }
  }
  const carve_result_t *first = scan_session != nullptr ? result_list_first(&scan_session->result_list) : nullptr;
  for (const carve_result_t *r = first; r != nullptr; r = result_list_next(r)) {
    if (r->size == 0)
      continue;
    n.deep++;
    const std::string folder = deep_folder_path(drive, r->extension);
    if (json) {
      json_object o;
      o.str("stage", "deep").str("folder", folder).str("name", r->name).str("extension", r->extension ? r->extension : "");
      o.unum("offset", candidate_start(r)).unum("size", r->size).unum("length", candidate_length(r)).num("mtime", r->mtime);
      std::printf("%s\n", o.text().c_str());
    } else {
      std::printf("deep  %-8s %12llu  %s/%s\n", "", (unsigned long long)candidate_length(r), text_escape(folder).c_str(),
                  text_escape(r->name).c_str());
    }
  }
  return n;
}

// Scans partition number of target (and exports what it found): 0, 1 (nothing was scanned) or 2
// (files failed to export).
int run_partition(const cli_args &args, bool recover, const std::string &target, unsigned number) {
  const bool terminal = stderr_is_terminal();
  const bool show_progress = !args.quiet && (args.progress || terminal);
  scan_progress progress(show_progress, terminal);
  progress_line line(show_progress && terminal);
  message_queue port;
  scan_page page(port);
  page.recovery_mode = mode_word_of(args.mode);
  page.target_path = target;
  page.partition_number = number;
  page.stages = args.stage == "fs" ? STAGE_FS : args.stage == "deep" ? STAGE_DEEP : STAGE_BOTH;
  page.oem_codepage = args.oem_codepage;

  page.resume_file = args.resume;
  const std::string &session_file = args.save_session;

  // The windows poll once a second; a command that ends with the scan looks more often.
  set_scan_poll_ms(200);
  const auto started = std::chrono::steady_clock::now();
  interrupt_guard interrupts(!session_file.empty());
  if (start_scan(page) != 0)
    return cli_error(page.resume_error.empty() ? "cannot open " + target : page.resume_error);
  int rc = 0;
  while (!scan_finished()) {
    port.pump(200);
    progress.tick();
    if (scan_state.worker_result.load() == SCAN_NO_PARTITION) {
      progress.end();
      stop_and_discard(port, page);
      return cli_error("no partition " + std::to_string(number) + " on " + target);
    }
    if (interrupted) {
      // Saved once the scan's threads have stopped, before its results go.
      progress.end();
      bool saved = false;
      page.on_threads_stopped = [&] { saved = save_scan_session(page, session_file) == 0; };
      stop_and_discard(port, page);
      const int status = 128 + (int)interrupted;
      if (!saved) {
        cli_error("interrupted; cannot save the session into " + session_file);
        return status;
      }
      cli_error("interrupted; the scan was saved into " + session_file + " (continue with --resume " +
                session_file + ")");
      return status;
    }
  }
  interrupts.release();
  port.pump(0);
  progress.finish(found_file_count());
  if (!session_file.empty() && save_scan_session(page, session_file) != 0) {
    cli_error("cannot save the session into " + session_file);
    rc = 1;
  }
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  const listed_counts counts = list_results(page, args.json);

  export_summary exported;
  exported.status = EXPORT_NOTHING_CHECKED;
  if (recover) {
    cli_check_wanted(page.cat, args);
    if (page.cat.checked_fs_count() + page.cat.checked_deep_count() > 0) {
      export_options options;
      bool ended = false;
      options.on_report = [&](export_progress_view &v) { line.show(v.label); };
      options.on_finished = [&](const export_summary &s) {
        exported = s;
        ended = true;
      };
      const int status = start_export(page, args.out, options);
      if (status != EXPORT_STARTED) {
        show_notice(export_notice_of(status).text);
        stop_and_discard(port, page);
        return 1;
      }
      while (!ended)
        port.pump(200);
      line.end();
      print_export_failures(exported.failure_reasons);
    } else {
      exported.export_dir = export_dir_of(args.out);
    }
  }
  const int failed = exported.fs_failures + exported.deep_failures;
  const int written = exported.done - failed;

  disk *d = scan_state.scan_disk;
  const partition *p = scan_state.scan_partition.load();
  const char *table = d != nullptr && d->arch != nullptr ? d->arch->name : "";
  if (args.json) {
    json_object part;
    if (p != nullptr) {
      const char *kind = upart_type_name(p->upart_type);
      part.unum("offset", p->part_offset).unum("size", p->part_size).str("kind", kind ? kind : "");
      part.str("info", p->info).str("label", p->fsname);
    }
    json_object s;
    s.str("target", target).str("table", table).object("partition", part);
    s.unum("fs_files", counts.fs).unum("deep_files", counts.deep).real("elapsed_s", elapsed);
    if (recover)
      s.num("exported", written).num("failed", failed).str("out", exported.export_dir);
    std::printf("%s\n", json_object().object("summary", s).text().c_str());
  } else {
    std::printf("%u file-system files and %u carved files found on %s (%s table", counts.fs, counts.deep,
                text_escape(target).c_str(), table);
    if (p != nullptr)
      std::printf(", partition %u: %s", number, p->info[0] ? text_escape(p->info).c_str() : "unknown file system");
    std::printf(") in %.1f s\n", elapsed);
    if (recover)
      std::printf("%d files exported to %s%s\n", written, text_escape(exported.export_dir).c_str(),
                  failed != 0 ? (", " + std::to_string(failed) + " failed").c_str() : "");
  }
  std::fflush(stdout);
  stop_and_discard(port, page);
  if (recover && failed > 0)
    rc = 2;
  return rc;
}

// The checks that come before any scan, then one partition or every partition in turn.
int run(const cli_args &args, bool recover) {
  if (args.positional.size() != 1)
    return cli_error(std::string("usage: kovrinta ") + (recover ? "recover TARGET --out DIR" : "scan TARGET") +
                     " [options]");
  const std::string target = args.positional[0];
  if (recover && args.out.empty())
    return cli_error("recover needs --out DIR");
  if (recover) {
    const std::string problem = out_folder_problem(args.out);
    if (!problem.empty())
      return cli_error("cannot export into " + args.out + ": " + problem);
  }
  if (!args.save_session.empty()) {
    const std::filesystem::path folder = std::filesystem::absolute(args.save_session).parent_path();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
      return cli_error("cannot save the session into " + args.save_session + ": no such folder");
    if (std::filesystem::is_directory(args.save_session, ec))
      return cli_error("cannot save the session into " + args.save_session + ": it is a folder");
  }
  if (recover && export_target_refused(args.out, target))
    return cli_error("refusing to export into " + args.out + ": it lies on " + target +
                     ", the device being recovered (choose a folder on another device)");
  if (!args.all_partitions)
    return run_partition(args, recover, target, args.partition_number);
  const int count = cli_partition_count(target);
  if (count < 0)
    return 1;
  if (count == 0)
    return cli_error("no partition on " + target);
  int rc = 0;
  for (unsigned n = 1; n <= (unsigned)count; n++) {
    const int r = run_partition(args, recover, target, n);
    if (r == 1)
      return 1;
    rc = std::max(rc, r);
  }
  return rc;
}

} // namespace

int cli_scan(const cli_args &args) { return run(args, false); }
int cli_recover(const cli_args &args) { return run(args, true); }
