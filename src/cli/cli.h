// The kovrinta command line: commands share the option parsing and the way a target is opened.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "fs/dir.h"

class catalogue;

struct cli_args {
  std::vector<std::string> positional;
  std::string mode = "full";
  std::string stage = "both";
  std::string out;
  std::string log_file;
  std::vector<std::string> include, exclude;
  unsigned partition_number = 1;
  bool all_partitions = false; // --partition all
  bool json = false;
  bool quiet = false;
  int oem_codepage = OEM_CODEPAGE_DEFAULT; // from config.ini, not from the command line
  bool progress = false;    // the progress line even when stderr is not a terminal
  bool ignore_case = false; // --include / --exclude fold case
  std::string save_session;  // --save-session FILE
  std::string resume;        // --resume FILE
};

// Prints "kovrinta: <message>" on stderr and returns 1.
int cli_error(const std::string &message);
// Why TARGET cannot be scanned ("is a directory", "is empty", "not a regular file or block device",
// the system's reason when it cannot be opened or read); "" when it can.
std::string target_problem(const std::string &target);
// Opens TARGET read-only through the read cache and autodetects its table type. Null on failure
// (after printing the error).
disk *cli_open_target(const std::string &target);

// Why an export cannot go into the folder out ("" when it can): it must be an existing writable
// folder, or one that can be made below the nearest existing folder.
std::string out_folder_problem(const std::string &out);
// Number of partitions the table of TARGET lists, or -1 when TARGET cannot be opened (the error is
// printed).
int cli_partition_count(const std::string &target);
// One "kovrinta:" line per distinct reason why files failed to export.
void print_export_failures(const std::vector<std::pair<std::string, int>> &reasons);
// The help of a command ("" for the program), and the version line.
std::string cli_help_text(const std::string &command);
std::string cli_version_text();

// Whether text matches glob as the shell's patterns do, byte by byte: "*" any run of bytes ("/"
// included), "?" one byte, "[...]" a set (ranges, "!" or "^" to negate, [:alpha:] and the other
// classes), and a backslash makes the next character plain. ignore_case folds ASCII letters.
bool glob_match(const char *glob, const char *text, bool ignore_case);

// Last line of kovrinta info in a build without NTFS support.
constexpr const char *NO_NTFS_NOTE = "note: this build has no NTFS support; files on NTFS volumes are not listed";

// Globs of --include / --exclude over the paths that scan --json shows.
class glob_filter {
public:
  glob_filter(const std::vector<std::string> &include, const std::vector<std::string> &exclude, bool ignore_case);
  // Counts the path and tells whether it is exported: it matches an include (or there is none) and
  // no exclude. A leading "/" on the path or on a glob makes no difference.
  bool wanted(const std::string &path);
  // What to tell the user after every path went through wanted(): an include that matched nothing,
  // or patterns that chose nothing. include is the globs as given.
  std::vector<std::string> complaints(const std::vector<std::string> &include) const;

  unsigned seen = 0, chosen = 0;

private:
  bool matches(const std::string &glob, const std::string &path) const;
  bool ignore_case_;
  std::vector<std::string> include_, exclude_;
  std::vector<unsigned> include_hits;
};

// Checks the catalogue's files that the globs of args choose, and says on stderr when they
// choose nothing.
void cli_check_wanted(catalogue &cat, const cli_args &args);

int cli_info(const cli_args &args);
int cli_devices(const cli_args &args);
int cli_scan(const cli_args &args);
int cli_recover(const cli_args &args);
