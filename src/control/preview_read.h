// What the preview window shows of a found file: its name, category and size, and its bytes read
// again from the scanned device — through the directory context for a file-system result (the
// record copy on NTFS-like partitions), through the carving output reader for a carved one. Never
// from an exported copy. Only pictures and texts are read, and only below PREVIEW_READ_LIMIT.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "control/catalogue.h"

class scan_page;

// Files of this size or larger are shown without their bytes.
constexpr uint64_t PREVIEW_READ_LIMIT = 52428800;
// A text preview shows at most this many of the first bytes.
constexpr size_t PREVIEW_TEXT_BYTES = 512;

enum preview_status : int {
  PREVIEW_READ = 0,        // bytes holds the file
  PREVIEW_NOT_READ = 1,    // a kind without a preview, or too large: nothing was read
  PREVIEW_FOLDER = 2,      // the row is a folder
  PREVIEW_NO_FILE = 3,     // the catalogue does not hold the file (any more)
  PREVIEW_READ_FAILED = 4, // the copy failed, or the device is busy with an export
};

struct preview_data {
  int status = PREVIEW_NO_FILE;
  std::string name;          // the file's own name (no folder)
  int category = 0;          // file_category: 1 picture, 2 text, others have no preview
  uint64_t size = 0;
  std::vector<uint8_t> bytes;
};

// Reads what the preview of f needs (window thread). The carving pass is paused during the read
// when it runs, and continues afterwards.
preview_data read_preview(scan_page &page, file_ref f);

// The bytes a text preview shows: at most PREVIEW_TEXT_BYTES, ending before the first zero byte.
std::vector<uint8_t> preview_text_bytes(const std::vector<uint8_t> &bytes);
