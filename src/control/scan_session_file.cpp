#include "control/scan_session_file.h"

#include "control/scan_job.h"

int save_scan_session(scan_page &, const std::string &) { return -1; }

std::string saved_session_for(const scan_page &) { return {}; }
