// Captures what the engine log writes while it lives, with the given level mask; the mask and the
// sink in force before are put back at the end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "disk/engine_log.h"

class log_capture {
public:
  explicit log_capture(unsigned mask = LOG_DEFAULT_MASK)
      : stream_(open_memstream(&text_, &size_)), saved_mask_(log_set_mask(mask)) {
    log_attach(stream_);
  }
  log_capture(const log_capture &) = delete;
  log_capture &operator=(const log_capture &) = delete;
  ~log_capture() {
    log_close();
    log_set_mask(saved_mask_);
    std::fclose(stream_);
    std::free(text_);
  }
  std::string str() {
    std::fflush(stream_);
    return std::string(text_, size_);
  }
  std::string text() { return str(); }
  bool has(const std::string &needle) { return str().find(needle) != std::string::npos; }

private:
  char *text_ = nullptr;
  size_t size_ = 0;
  FILE *stream_;
  unsigned saved_mask_;
};

// Every level, the geometry fix-ups included.
constexpr unsigned LOG_ALL_LEVELS = LOG_DEFAULT_MASK | LOG_GEOMETRY;
