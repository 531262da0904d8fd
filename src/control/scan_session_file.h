// Saving a scan to continue it later: the device's identity, the partition and mode, how far the
// carving pass came and what it still has to search, the results found so far and the check marks,
// in one file the user chose. Starting a scan with the page's resume_file set continues from it.
#pragma once

#include <string>

class scan_page;

// Writes the page's scan into file: 0, or -1 with a log line (nothing half-written is left).
int save_scan_session(scan_page &page, const std::string &file);
// A session file saved earlier for the page's device (same identity); "" when there is none.
std::string saved_session_for(const scan_page &page);
