// Captures what the engine log writes while it lives.
#pragma once

#include <cstdio>
#include <string>

#include "disk/engine_log.h"

class log_capture {
public:
  // The initialiser installs the capture mask and keeps the mask it replaced, which the destructor
  // puts back.
  log_capture() : file_(std::tmpfile()), mask_(log_set_mask(LOG_DEFAULT_MASK | LOG_GEOMETRY)) { log_attach(file_); }
  ~log_capture() {
    log_close();
    log_set_mask(mask_);
    std::fclose(file_);
  }
  std::string text() const {
    std::fflush(file_);
    std::string out;
    std::rewind(file_);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), file_)) > 0)
      out.append(buf, n);
    // Reading moved the position that log writes share, so return to the end and let later lines
    // append.
    std::fseek(file_, 0, SEEK_END);
    return out;
  }
  bool has(const std::string &needle) const { return text().find(needle) != std::string::npos; }

private:
  FILE *file_;
  unsigned mask_;
};
