// Candidate names, preview reader, export writer and the run summary.
#include "carve/carve_output.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"

void name_candidate(const carve_params_t *params, carve_record_t *record) {
  const uint32_t sector_size = params->disk->sector_size != 0 ? params->disk->sector_size : 512;
  const uint64_t base = params->partition != nullptr ? params->partition->part_offset : 0;
  // Counted from the partition's start, or from the disk's when there is no partition: with base
  // 1048576 and 512-byte sectors, a header at 1053184 gives 4608 / 512 = 9, so "0000009.jpg" with
  // extension jpg and "f0000009" without one.
  const uint32_t sector = (uint32_t)((record->blocks.start - base) / sector_size);
  if (record->extension != nullptr && record->extension[0] != '\0')
    std::snprintf(record->name, sizeof(record->name), "%07u.%s", sector, record->extension);
  else
    std::snprintf(record->name, sizeof(record->name), "%c%07u", 'f', sector);
}

uint64_t candidate_length(const carve_result_t *record) {
  return record->expected_size != 0 ? record->expected_size : record->size;
}

uint8_t *read_candidate(const carve_params_t *params, const carve_result_t *record, uint64_t *length) {
  const uint64_t n = candidate_length(record);
  *length = n;
  // The length is stored before this test, so a caller that gets null can still tell an empty
  // candidate from one too large to preview.
  if (n == 0 || n > PREVIEW_MAX)
    return nullptr;
  auto *buffer = static_cast<uint8_t *>(eng_alloc((size_t)n));
  params->disk->pread(params->disk, buffer, (unsigned)n, candidate_start(record));
  return buffer;
}

namespace {

// Copies the candidate's bytes into out through a fixed-size chunk buffer (unreadable parts as
// zeros). 0, or the errno of the first write that did not go through.
int write_candidate(const carve_params_t *params, const carve_result_t *record, FILE *out) {
  const uint64_t n = candidate_length(record);
  const uint64_t chunk = params->blocksize > 65536 ? params->blocksize : 65536;
  auto *buffer = static_cast<uint8_t *>(eng_alloc((size_t)chunk));
  int err = 0;
  for (uint64_t done = 0; done < n && err == 0;) {
    // The last step is what is left: 150000 bytes with a 65536-byte chunk go out as 65536, 65536
    // and 18928.
    const uint64_t step = n - done < chunk ? n - done : chunk;
    // Cleared before the read, so the bytes a failed pread leaves untouched go out as zeros and
    // not as the previous chunk's data.
    std::memset(buffer, 0, (size_t)step);
    const int got = params->disk->pread(params->disk, buffer, (unsigned)step, candidate_start(record) + done);
    if (got >= 0 && (uint64_t)got < step)
      std::memset(buffer + got, 0, (size_t)(step - (uint64_t)got));
    if (std::fwrite(buffer, 1, (size_t)step, out) != step)
      err = errno != 0 ? errno : EIO;
    done += step;
  }
  eng_free(buffer);
  return err;
}

// Writes and closes out; on a failed write or close the partial file at path is removed. 0, or the
// errno (logged).
int finish_candidate(const carve_params_t *params, const carve_result_t *record, FILE *out, const std::string &path) {
  int err = write_candidate(params, record, out);
  // fclose flushes what stdio still buffers, so a full disk may show up here first. An earlier
  // write error is kept over the close error.
  if (std::fclose(out) != 0 && err == 0)
    err = errno != 0 ? errno : EIO;
  if (err != 0) {
    log_msg(LOG_CRITICAL, "Cannot write to file %s: %s\n", path.c_str(), std::strerror(err));
    std::remove(path.c_str());
  }
  return err;
}

} // namespace

int export_candidate(const carve_params_t *params, const char *subdir, const carve_result_t *record) {
  const uint64_t n = candidate_length(record);
  if (n == 0) {
    log_msg(LOG_CRITICAL, "Cannot write to file %s: %s\n", record->name, std::strerror(errno));
    return -1;
  }
  const std::string path = std::string(params->export_dir != nullptr ? params->export_dir : ".") + "/" +
                           (subdir != nullptr ? subdir : "") + "/" + record->name;
  // An existing file of that name is truncated. The folder is created only after a failed open, so
  // the usual export does no folder work.
  FILE *out = std::fopen(path.c_str(), "w+b");
  if (out == nullptr) {
    const size_t slash = path.rfind('/');
    std::error_code ec;
    // With ec a file system failure is reported without throwing; the second fopen decides whether
    // the export can go on.
    std::filesystem::create_directories(std::filesystem::path(path.substr(0, slash)), ec);
    out = std::fopen(path.c_str(), "w+b");
    if (out == nullptr)
      return -1;
  }
  return finish_candidate(params, record, out, path) == 0 ? 0 : -1;
}

int export_candidate_to(const carve_params_t *params, const std::string &path, const carve_result_t *record,
                        int *error) {
  *error = 0;
  if (candidate_length(record) == 0) {
    log_msg(LOG_CRITICAL, "Cannot write to file %s: the candidate is empty\n", path.c_str());
    return -1;
  }
  // The x mode makes creation and the test for an existing file one step, so a file made in
  // between cannot be overwritten.
  FILE *out = std::fopen(path.c_str(), "wbx");
  if (out == nullptr) {
    *error = errno != 0 ? errno : EIO;
    log_msg(LOG_CRITICAL, "Cannot create file %s: %s\n", path.c_str(), std::strerror(*error));
    return -1;
  }
  *error = finish_candidate(params, record, out, path);
  return *error == 0 ? 0 : -1;
}

void log_elapsed_time(int64_t start_time) {
  int64_t s = (int64_t)std::time(nullptr) - start_time;
  // The wall clock can be set back during a pass; the elapsed time is then given as 0.
  if (s < 0)
    s = 0;
  log_msg(LOG_INFO, "Elapsed time %uh%02um%02us\n", (unsigned)(s / 3600), (unsigned)(s / 60 % 60),
          (unsigned)(s % 60));
}

void write_search_space_summary(const list_search_space *list, unsigned sector_size) {
  if (sector_size == 0)
    sector_size = 512;
  unsigned long long sectors = 0;
  unsigned long invalid = 0;
  for (const alloc_data_t *r = list->head; r != nullptr; r = r->next) {
    // Rounded up per range, so a part sector counts whole: start 0 and end 1100 with 512-byte
    // sectors give 1611 / 512 = 3.
    sectors += (r->end - r->start + sector_size - 1) / sector_size;
    if (r->stats != nullptr) {
      // carve_pass sets these counters to zero before the call, so they count the tagged ranges
      // left at its end.
      r->stats->unrecovered++;
      invalid++;
    }
  }
  log_msg(LOG_INFO, "%llu sectors contains unknown data, %lu invalid files found %s.\n", sectors, invalid,
          "and rejected");
}
