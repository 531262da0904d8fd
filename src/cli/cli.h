// The kovrinta command line: commands share the option parsing and the way a target is opened.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "disk/disk.h"
#include "fs/dir.h"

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
};

// Prints "kovrinta: <message>" on stderr and returns 1.
int cli_error(const std::string &message);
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

int cli_info(const cli_args &args);
int cli_devices(const cli_args &args);
int cli_scan(const cli_args &args);
int cli_recover(const cli_args &args);
