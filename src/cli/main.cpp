// kovrinta: the command-line front end.
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "control/app_settings.h"
#include "control/usage_queue.h"
#include "disk/engine_log.h"
#include "report/usage_event.h"
#include "report/usage_identity.h"
#include "partition/partition.h"

namespace {

const char *const usage_text =
    "usage: kovrinta info TARGET\n"
    "       kovrinta devices [--mode MODE]\n"
    "       kovrinta scan TARGET [--mode MODE] [--stage fs|deep|both] [--partition N] [--json] [--log FILE] [--quiet]\n"
    "       kovrinta recover TARGET --out DIR [options] [--include GLOB]... [--exclude GLOB]...\n";

bool is_mode(const std::string &m) {
  return m == "deleted" || m == "recycle" || m == "formatted" || m == "usb" || m == "full" || m == "partition";
}

// 0 on success, else the exit status of a usage error.
int parse_args(int argc, char **argv, cli_args &a) {
  for (int i = 2; i < argc; i++) {
    const std::string arg = argv[i];
    auto value = [&](std::string &into) -> bool {
      if (i + 1 >= argc)
        return false;
      into = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--json")
      a.json = true;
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
      if (end == v.c_str() || *end != '\0' || n == 0)
        return cli_error("--partition takes a number from 1 or all");
      a.partition_number = (unsigned)n;
    } else if (arg == "--out") {
      if (!value(a.out))
        return cli_error("--out takes a folder");
    } else if (arg == "--log") {
      if (!value(a.log_file))
        return cli_error("--log takes a file");
    } else if (arg == "--include") {
      if (!value(v))
        return cli_error("--include takes a pattern");
      a.include.push_back(v);
    } else if (arg == "--exclude") {
      if (!value(v))
        return cli_error("--exclude takes a pattern");
      a.exclude.push_back(v);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return cli_error("unknown option " + arg);
    } else {
      a.positional.push_back(arg);
    }
  }
  return 0;
}

} // namespace

int cli_error(const std::string &message) {
  std::fprintf(stderr, "kovrinta: %s\n", message.c_str());
  return 1;
}

disk *cli_open_target(const std::string &target) {
  disk *raw = disk_open_path(target.c_str(), DISK_ACCESS_IMAGE);
  if (raw == nullptr) {
    cli_error("cannot open " + target + " (" + std::strerror(errno ? errno : ENOENT) + ")");
    return nullptr;
  }
  disk *d = open_cached(raw, DISK_CACHE_READAHEAD_32K);
  detect_table_type(d);
  set_position_unit(d);
  return d;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fputs(usage_text, stderr);
    return 1;
  }
  const std::string command = argv[1];
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(usage_text, stdout);
    return 0;
  }
  cli_args args;
  if (int rc = parse_args(argc, argv, args))
    return rc;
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
  else if (command == "recover")
    rc = cli_recover(args);
  else
    rc = cli_error("unknown command " + command + " (try kovrinta --help)");
  // The last usage events of the jobs go out before the program ends (bounded wait).
  usage_queue_wait_idle(5000);
  log_close();
  return rc;
}
