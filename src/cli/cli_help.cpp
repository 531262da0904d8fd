// kovrinta --help, kovrinta COMMAND --help and kovrinta --version.
#include <string>

#include "cli/cli.h"

#ifndef KOVRINTA_VERSION
// Used when the build defines no KOVRINTA_VERSION; the version line is then "kovrinta 0". A build
// that sets it must pass a quoted string literal: cli_version_text appends it to a std::string,
// and a bare 1.2 would be a double and not compile.
#define KOVRINTA_VERSION "0"
#endif

namespace {

// Adjacent literals join into one string at compile time, so line breaks come from the \n in the
// text and not from the source layout. The command table here and the branches of cli_help_text
// are separate lists: a new command needs an entry in both.
const char *const program_help =
    "usage: kovrinta info TARGET [--json]\n"
    "       kovrinta devices [--mode MODE]\n"
    "       kovrinta scan TARGET [options]\n"
    "       kovrinta recover TARGET --out DIR [options] [--include GLOB]... [--exclude GLOB]...\n"
    "       kovrinta COMMAND --help | kovrinta --version\n"
    "\n"
    "Lists and recovers live and deleted files of FAT12/16/32, exFAT and NTFS volumes, and lost files\n"
    "found by their contents. TARGET is an image file (raw / dd) or a block device (/dev/sdb,\n"
    "/dev/sdb1); it is opened read-only and never written.\n"
    "\n"
    "commands:\n"
    "  info      the partition table, the disk and its partitions\n"
    "  devices   the block devices that can be scanned\n"
    "  scan      scan TARGET and list every file found\n"
    "  recover   scan TARGET and copy the found files into DIR\n"
    "\n"
    "Run kovrinta COMMAND --help for the options of a command.\n";

// Shared by scan_help and recover_help, so an edit shows in both. The defaults named here repeat
// the initial values in cli_args (mode "full", stage "both") and have to follow them. The
// deep-stage folder name appears again in the glob example of recover_help, and the two must agree
// because users build patterns from it.
const char *const modes_and_stages =
    "modes (--mode):\n"
    "  deleted     deleted files only\n"
    "  recycle     files of an emptied recycle bin (as deleted)\n"
    "  formatted   a formatted volume: every file, live and deleted\n"
    "  usb         a USB stick or memory card (as formatted)\n"
    "  full        full recovery (as formatted; the default)\n"
    "  partition   a lost partition: whole drives are listed\n"
    "\n"
    "stages (--stage):\n"
    "  fs          the file-system stage: the FAT, exFAT and NTFS structures are walked, files keep\n"
    "              their names, folders and times\n"
    "  deep        the deep stage: the free space is searched for files by their contents; they are\n"
    "              named by their position and filed under \"<drive> 深度扫描结果/<category>/<ext>\"\n"
    "  both        the file-system stage, then the deep stage (the default)\n";

// Has no heading and ends in a newline because recover_help puts --out above it and the glob
// options below it in one list. Descriptions start after 23 characters: two spaces, the 19 of
// "--save-session FILE" and two more. The options added in recover_help keep to that column.
const char *const scan_options =
    "  --mode MODE          the recovery mode (below); default full\n"
    "  --stage STAGE        fs, deep or both; default both\n"
    "  --partition N|all    the partition of the table to scan, counting from 1; default 1; all:\n"
    "                       every partition in turn (recover: one folder each)\n"
    "  --json               one JSON object per found file, then a summary object\n"
    "  --log FILE           write the engine log to FILE\n"
    "  --quiet              no progress line\n"
    "  --progress           the progress line on stderr even when stderr is not a terminal (one line\n"
    "                       a second then); without it the line is shown only on a terminal\n"
    "  --save-session FILE  save the scan into FILE when it ends or is interrupted (Ctrl-C): the\n"
    "                       results so far, the check marks and where the deep stage stopped\n"
    "  --resume FILE        continue the scan saved in FILE (same TARGET: its size and first\n"
    "                       sectors must match); its partition, mode and stages are used\n"
    "  --help               this text\n";

// The order of the variables decides: with LC_ALL=C and LANG=zh_CN.UTF-8 the first one set is
// LC_ALL, and "C" does not start with "zh", so the line is in English.
const char *const progress_note =
    "The progress line shows the stage, the percentage of its bytes done, the speed in MB/s, the\n"
    "files found so far, the time used and the time left. It is in Chinese when LC_ALL, LC_MESSAGES\n"
    "or LANG (the first one set) starts with \"zh\", else in English.\n";

// 130 and 143 follow the shell convention of 128 plus the signal number: SIGINT is 2 and SIGTERM
// is 15. 1 is the value cli_error returns after printing its line.
const char *const exit_codes_scan =
    "exit status:\n"
    "  0  the scan ran (even when it found nothing)\n"
    "  1  TARGET cannot be opened, a usage error, or the session file of --resume is unusable or\n"
    "     belongs to another disk, or --save-session cannot write (one line on stderr says why)\n"
    "  130  interrupted by Ctrl-C (143: by TERM); with --save-session after the scan was saved\n";

// Separate from the scan's list because recover has one more outcome: 2 means the scan ran but
// some files did not reach DIR. Globs that choose nothing still give 0, so a script has to look at
// stderr to notice that.
const char *const exit_codes_recover =
    "exit status:\n"
    "  0  the scan ran and every chosen file was exported (or nothing was chosen)\n"
    "  1  TARGET cannot be opened, DIR cannot be used, a usage error, or a session file that\n"
    "     cannot be used or written (one line on stderr says why)\n"
    "  2  some files failed to export (a short write, a full disk, a failed close); the partial\n"
    "     files are removed\n"
    "  130  interrupted by Ctrl-C during the scan (143: by TERM); with --save-session after the\n"
    "       scan was saved\n";

// The shared blocks each end in a newline, so the "\n" added between two of them makes one blank
// line; a block that lost its last newline would lose that gap.
std::string scan_help() {
  // The std::string comes first because + cannot join two char pointers. A doubled backslash
  // prints as one: "\\xNN" shows as \xNN, while a single one would start a hex escape without
  // digits and not compile.
  return std::string("usage: kovrinta scan TARGET [options]\n"
                     "\n"
                     "Scans TARGET (an image file or a block device, read-only) and prints every file found:\n"
                     "\"fs    deleted|live SIZE  FOLDER/NAME\" for the file-system stage and\n"
                     "\"deep  LENGTH  FOLDER/NAME\" for the deep stage, then a closing line. Control characters\n"
                     "in names are printed as \\n, \\t, \\xNN (a backslash as \\\\).\n"
                     "\n"
                     "options:\n") +
         scan_options + "\n" + modes_and_stages + "\n" + progress_note + "\n" + exit_codes_scan +
         "\n"
         "example:\n"
         "  kovrinta scan /dev/sdb1 --stage fs --json > found.jsonl\n"
         "  kovrinta scan disk.img --save-session disk.session   (Ctrl-C saves; then:)\n"
         "  kovrinta scan disk.img --resume disk.session\n";
}

std::string recover_help() {
  // The globs in the closing example are in single quotes so that the shell hands them over
  // unexpanded. There, "*.jpg" picks "/DCIM/IMG_0001.JPG" thanks to --ignore-case: the star takes
  // everything up to the dot, "/" included, and J, P, G are folded to lower case before comparing.
  return std::string("usage: kovrinta recover TARGET --out DIR [options] [--include GLOB]... [--exclude GLOB]...\n"
                     "\n"
                     "Scans TARGET like kovrinta scan, then copies the found files (all of them, or those the\n"
                     "globs choose) into DIR/沃岚数据恢复导出目录/, one folder per drive, keeping the folders\n"
                     "of the file-system stage. Nothing is written to TARGET; DIR must not lie on it.\n"
                     "\n"
                     "options:\n"
                     "  --out DIR            the folder to copy into (required)\n") +
         scan_options +
         "  --include GLOB       export only files whose path matches GLOB (may be repeated)\n"
         "  --exclude GLOB       leave out files whose path matches GLOB (may be repeated)\n"
         "  --ignore-case        the globs match regardless of case\n"
         "\n"
         "A glob matches the path that scan --json shows: \"/DCIM/IMG_0001.JPG\" for a file-system\n"
         "file, \"<folder>/<name>\" for a file of the deep stage (\"disk.img 深度扫描结果/图像/jpg/0012345.jpg\").\n"
         "A leading \"/\" is optional and \"*\" also matches \"/\". When the globs choose nothing, stderr says so.\n"
         "\n" +
         modes_and_stages + "\n" + progress_note + "\n" + exit_codes_recover +
         "\n"
         "example:\n"
         "  kovrinta recover card.img --out /mnt/backup --include '/DCIM/*' --include '*.jpg' --ignore-case\n";
}

std::string info_help() {
  // One literal with no shared blocks, so it converts to std::string on return without a +. The
  // key names shown for --json are what scripts parse, so they have to change together with the
  // output of cli_info.
  return "usage: kovrinta info TARGET [--json]\n"
         "\n"
         "Opens TARGET read-only and prints the partition table type (\"Intel\", \"EFI GPT\", \"None\", ...),\n"
         "the disk's description and one line per partition followed by its file system and size.\n"
         "Control characters in labels are printed as \\n, \\xNN.\n"
         "\n"
         "options:\n"
         "  --json     one JSON object: {\"table\":...,\"disk\":{\"description\":...,\"size\":...,\n"
         "             \"sector_size\":...},\"partitions\":[{\"index\":1,\"offset\":...,\"size\":...,\"kind\":...,\n"
         "             \"info\":...,\"label\":...},...]}\n"
         "  --help     this text\n"
         "\n"
         "exit status:\n"
         "  0  TARGET was read\n"
         "  1  TARGET cannot be opened, or a usage error (one line on stderr says why)\n"
         "\n"
         "example:\n"
         "  kovrinta info disk.img --json\n";
}

std::string devices_help() {
  // Describes --mode in its own words instead of reusing modes_and_stages, since here the mode
  // only selects whole drives or volumes. Status 0 for an empty list matches cli_devices, which
  // returns 0 after explaining the empty list and fails through cli_error when a TARGET is given.
  return std::string("usage: kovrinta devices [--mode MODE]\n"
                     "\n"
                     "Lists the block devices that can be opened, as the disk page of the windows lists them:\n"
                     "name, file system, size and model. Loop devices bound to image files are listed with\n"
                     "their backing file. When nothing can be listed, each kind of device present says why\n"
                     "(permission denied, no media, not bound to a file, ...).\n"
                     "\n"
                     "options:\n"
                     "  --mode MODE   partition lists whole drives; the other modes list volumes (partitions,\n"
                     "                and whole drives without a partition table); default full\n"
                     "  --help        this text\n"
                     "\n") +
         "exit status:\n"
         "  0  the list was made (even when empty)\n"
         "  1  a usage error\n"
         "\n"
         "example:\n"
         "  kovrinta devices --mode partition\n";
}

} // namespace

// Names are compared exactly and case-sensitively, and the text is returned, not printed, so the
// caller picks the stream.
std::string cli_help_text(const std::string &command) {
  if (command == "scan")
    return scan_help();
  if (command == "recover")
    return recover_help();
  if (command == "info")
    return info_help();
  if (command == "devices")
    return devices_help();
  // Reached for "" and also for an unknown name: "Scan" gets the program text with no sign of an
  // error, so rejecting unknown commands is up to the caller.
  return program_help;
}

// The line already ends in a newline, so printing it with another would leave an empty line.
std::string cli_version_text() { return std::string("kovrinta ") + KOVRINTA_VERSION + "\n"; }
