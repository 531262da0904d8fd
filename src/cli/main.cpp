// kovrinta: the command-line front end.
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_text.h"
#include "control/app_settings.h"
#include "control/platform.h"
#include "control/usage_queue.h"
#include "disk/engine_log.h"
#include "report/usage_event.h"
#include "report/usage_identity.h"
#include "partition/partition.h"

namespace {

// Takes the command line from raw arguments to exit status. main turns the arguments into UTF-8
// text, answers help and version requests at once, lets parse_args fill a cli_args, and refuses
// options that do not suit the command or each other. Only then does it open the log, load the
// settings and hand over to the command's function. target_problem decides whether a target can be
// scanned; main asks it early, and cli_open_target asks it again just before opening the disk.
bool is_mode(const std::string &m) {
  return m == "deleted" || m == "recycle" || m == "formatted" || m == "usb" || m == "full" || m == "partition";
}

// 0 on success, else the exit status of a usage error.
int parse_args(int argc, char **argv, cli_args &a) {
  for (int i = 2; i < argc; i++) {
    const std::string arg = argv[i];
    // Steps i past the value it takes, so the loop does not read that value as an option or a
    // target. The next argument is taken whatever it looks like: in --out --json the folder is
    // --json.
    auto value = [&](std::string &into) -> bool {
      if (i + 1 >= argc)
        return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--json")
      a.json = true;
    else if (arg == "--progress")
      a.progress = true;
    else if (arg == "--ignore-case")
      a.ignore_case = true;
    else if (arg == "--quiet")
      a.quiet = true;
    else if (arg == "--mode") {
      if (!value(a.mode) || !is_mode(a.mode))
        return cli_error("--mode takes deleted, recycle, formatted, usb, full or partition");
    } else if (arg == "--stage") {
      if (!value(a.stage) || (a.stage != "fs" && a.stage != "deep" && a.stage != "both"))
        return cli_error("--stage takes fs, deep or both");
    } else if (arg == "--partition") {
      if (!value(v))
        return cli_error("--partition takes a number or all");
      if (v == "all") {
        a.all_partitions = true;
        continue;
      }
      char *end = nullptr;
      const unsigned long n = std::strtoul(v.c_str(), &end, 10);
      // Text with no digits leaves end at the start, and 3x leaves it on the x, so both are
      // refused. Numbers start at 1, which is why 0 is refused too.
      if (end == v.c_str() || *end != '\0' || n == 0)
        return cli_error("--partition takes a number from 1 or all");
      a.partition_number = (unsigned)n;
    } else if (arg == "--out") {
      if (!value(a.out))
        return cli_error("--out takes a folder");
    } else if (arg == "--log") {
      if (!value(a.log_file))
        return cli_error("--log takes a file");
    } else if (arg == "--save-session") {
      if (!value(a.save_session) || a.save_session.empty())
        return cli_error("--save-session takes a file");
    } else if (arg == "--resume") {
      if (!value(a.resume) || a.resume.empty())
        return cli_error("--resume takes a session file");
    } else if (arg == "--include") {
      if (!value(v))
        return cli_error("--include takes a pattern");
      a.include.push_back(v);
    } else if (arg == "--exclude") {
      if (!value(v))
        return cli_error("--exclude takes a pattern");
      a.exclude.push_back(v);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return cli_error("unknown option " + text_escape(arg) + " (try kovrinta " + argv[1] + " --help)");
    } else {
      // A lone - is one character long, so it lands here as a target and not among the unknown
      // options. The number of targets is not checked in this function.
      a.positional.push_back(arg);
    }
  }
  return 0;
}

} // namespace

// Returns 1 so that a caller can print and leave in one statement. parse_args relies on the result
// being non-zero, since 0 tells main that the arguments were good.
int cli_error(const std::string &message) {
  std::fprintf(stderr, "kovrinta: %s\n", message.c_str());
  return 1;
}

// Returns the reason as the end of a sentence, such as "is empty", or an empty string when there
// is no problem. The kind is settled before anything is read, so a pipe or character device is not
// probed.
std::string target_problem(const std::string &target) {
  path_info st;
  if (const int err = path_status(target, &st))
    return std::strerror(err);
  if (st.kind == path_kind::folder)
    return "is a directory";
  const bool device = st.kind == path_kind::block_device;
  if (st.kind != path_kind::file && !device) {
    const char *kind = st.kind == path_kind::char_device ? " (a character device)"
                       : st.kind == path_kind::pipe      ? " (a pipe)"
                       : st.kind == path_kind::socket    ? " (a socket)"
                                                         : "";
    return std::string("is not a regular file or block device") + kind;
  }
  uint64_t size = st.size;
  int read_error = 0;
  if (const int err = probe_readable(target, device, &size, &read_error))
    return std::strerror(err);
  // The size is tested before the read error, so a drive without media is reported as such even
  // when the probe also met a read error.
  if (size == 0)
    return device ? "holds no media (size 0)" : "is empty";
  if (read_error != 0)
    return std::string("cannot be read (") + std::strerror(read_error) + ")";
  return {};
}

disk *cli_open_target(const std::string &target) {
  const std::string problem = target_problem(target);
  if (!problem.empty()) {
    cli_error("cannot open " + text_escape(target) + ": " + problem);
    return nullptr;
  }
  // Cleared so that a value left by an earlier call is not reported as the cause. If the open
  // fails and errno is still 0, EIO is reported.
  errno = 0;
  disk *raw = disk_open_path(target.c_str(), DISK_ACCESS_IMAGE);
  if (raw == nullptr) {
    cli_error("cannot open " + text_escape(target) + ": " + std::strerror(errno ? errno : EIO));
    return nullptr;
  }
  disk *d = open_cached(raw, DISK_CACHE_READAHEAD_32K);
  detect_table_type(d);
  set_position_unit(d);
  return d;
}

int main(int raw_argc, char **raw_argv) {
  console_use_utf8();
  // Arguments as UTF-8 text whatever the system's own code page is.
  std::vector<std::string> arg_text = program_arguments(raw_argc, raw_argv);
  // These pointers lead into the strings of arg_text, so arg_text must stay unchanged for as long
  // as argv is used. The null at the end matches a normal argv and is not counted in argc.
  std::vector<char *> arg_list;
  for (std::string &a : arg_text)
    arg_list.push_back(a.data());
  arg_list.push_back(nullptr);
  const int argc = (int)arg_text.size();
  char **argv = arg_list.data();
  if (argc < 2) {
    std::fputs(cli_help_text("").c_str(), stderr);
    return 1;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(cli_help_text(argc > 2 && command == "help" ? argv[2] : "").c_str(), stdout);
    return 0;
  }
  if (command == "--version" || command == "-V") {
    std::fputs(cli_version_text().c_str(), stdout);
    return 0;
  }
  const bool known = command == "info" || command == "devices" || command == "scan" || command == "recover";
  // Looked for before parse_args runs, so scan --bad --help prints the help for scan instead of an
  // error about --bad.
  for (int i = 2; known && i < argc; i++)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(cli_help_text(command).c_str(), stdout);
      return 0;
    }
  if (!known)
    return cli_error("unknown command " + text_escape(command) + " (try kovrinta --help)");
  cli_args args;
  if (int rc = parse_args(argc, argv, args))
    return rc;
  if (command != "recover" && (!args.include.empty() || !args.exclude.empty() || !args.out.empty()))
    return cli_error("--out, --include and --exclude belong to kovrinta recover");
  if (command != "scan" && command != "recover" && (!args.save_session.empty() || !args.resume.empty()))
    return cli_error("--save-session and --resume belong to kovrinta scan and recover");
  if (args.all_partitions && (!args.save_session.empty() || !args.resume.empty()))
    return cli_error("--save-session and --resume take one partition, not --partition all");
  if (command == "recover" && args.out.empty())
    return cli_error("recover needs --out DIR");
  // A TARGET that cannot be scanned is refused with its reason before anything starts.
  if (command != "devices" && args.positional.size() == 1) {
    const std::string problem = target_problem(args.positional[0]);
    if (!problem.empty())
      return cli_error("cannot open " + text_escape(args.positional[0]) + ": " + problem);
  }
  // Opened before the settings are loaded, because an unusable oem_codepage writes a warning to
  // the log.
  if (!args.log_file.empty() && log_open(args.log_file.c_str()) != 0)
    return cli_error("cannot open log file " + args.log_file);
  // Edition and channel codes ("config.ini"), and the usage reports' identity and server.
  const app_settings settings = load_app_settings();
  usage_init(settings.codes, settings.directory.c_str());
  args.oem_codepage = settings.oem_codepage;
  int rc;
  if (command == "info")
    rc = cli_info(args);
  else if (command == "devices")
    rc = cli_devices(args);
  else if (command == "scan")
    rc = cli_scan(args);
  else
    rc = cli_recover(args);
  // The last usage events of the jobs go out before the program ends (bounded wait).
  usage_queue_wait_idle(5000);
  // Closed after the command and the wait for the queue, so that anything logged during them still
  // has an open log.
  log_close();
  return rc;
}
