// Saving a scan to continue it later: the device's identity, the partition and mode, how far the
// carving pass came and what it still has to search, the results found so far and the check marks,
// in one file the user chose. Starting a scan with the page's resume_file set continues from it.
//
// The file is JSON, versioned and closed by a checksum of everything else in it. It comes from
// outside (it may have been edited, cut short or be meant for another disk), so loading checks every
// field against the disk it is to continue on before anything of it is used.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

class scan_page;
struct disk;
struct carve_session;

constexpr int SCAN_SESSION_VERSION = 1;
// Bytes at the start of the disk whose hash identifies it (fewer on a smaller disk).
constexpr unsigned SESSION_HEAD_BYTES = 65536;
// Bounds on what a session file may hold.
constexpr uint64_t SESSION_FILE_MAX = 128ull << 20;
constexpr size_t SESSION_MAX_RESULTS = 1000000;
constexpr size_t SESSION_MAX_RUNS = 4000000;
constexpr size_t SESSION_MAX_CHECKS = 2000000;
constexpr size_t SESSION_MAX_EXTENSIONS = 1024; // distinct extensions of the results
constexpr size_t SESSION_NAME_MAX = 255;
constexpr size_t SESSION_PATH_MAX = 4096;
constexpr size_t SESSION_EXTENSION_MAX = 31;
// Saved sessions remembered for saved_session_for, newest first.
constexpr size_t SESSION_INDEX_MAX = 16;

// What identifies the scanned disk: its name, size and the hash of its first bytes.
struct disk_identity {
  std::string path;
  uint64_t size = 0;
  std::string head_hash; // 16 hex digits
  bool operator==(const disk_identity &o) const = default;
};

// One carved candidate as saved.
struct saved_candidate {
  std::string name;
  std::string extension;
  uint64_t offset = 0; // disk offset of its header block
  uint64_t size = 0;
  uint64_t expected_size = 0;
  int64_t mtime = 0;
  int file_check = 0;
  uint32_t blocksize = 0;
};

// Everything a session file holds.
struct scan_session_data {
  disk_identity identity;
  unsigned partition_number = 1;
  int recovery_mode = 0;
  int stages = 0;
  int pass_state = 0;          // carve_pass_state
  uint32_t blocksize = 0;      // PASS_STOPPED: the pass's grid and where it continues
  uint64_t grid_offset = 0;
  uint64_t resume_offset = 0;
  unsigned file_nbr = 0;
  std::vector<std::pair<uint64_t, uint64_t>> search_space; // inclusive, ascending, disjoint
  std::vector<saved_candidate> results;                     // in the result list's order
  // Check marks: (folder path, file name) of the checked file-system files and carved files.
  std::set<std::pair<std::string, std::string>> checked_fs;
  std::set<std::pair<std::string, std::string>> checked_deep;
};

// Writes the page's scan into file: 0, or -1 with a log line (nothing half-written is left). Only
// while none of the scan's threads runs (a finished scan, or a stopped one from its page's
// on_threads_stopped); the scanned device is only read.
int save_scan_session(scan_page &page, const std::string &file);
// A session file saved earlier for the page's device (same path, size and head hash); "" when there
// is none. Opens the device read-only to identify it.
std::string saved_session_for(const scan_page &page);

// The identity of an open disk (path is the name it is known by).
disk_identity identify_disk(disk *d, const std::string &path);
// Reads and checks a session file against the disk it is to continue on: 0, or -1 with why set to
// one line naming the file and the fault (nothing of a refused file is used).
int load_scan_session(const std::string &file, const disk_identity &disk, scan_session_data &out, std::string &why);
// The session's JSON text (with its checksum), and the parse + check of such a text.
std::string session_text(const scan_session_data &data);
int session_from_text(const std::string &text, const disk_identity &disk, scan_session_data &out, std::string &why);
// Puts the saved search space, results and carving state into a new carve session (before its pass
// starts).
void restore_carve_session(const scan_session_data &data, carve_session *session);
// Checks the files of a resumed scan whose saved check marks wait for them (window thread, after
// new results were filed).
void restore_check_marks(scan_page &page);

// Folder of the index of saved sessions ("" = beside the program); tests point it elsewhere.
void set_session_index_dir(const std::string &dir);
std::string session_index_path();
