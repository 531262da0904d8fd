// carve_run IMAGE [--no-cache] [--default-formats] [--expect FILE] [--log FILE]
// Runs the deep stage over IMAGE as one partition (no file system) with every format enabled (or,
// with --default-formats, those enabled by default), prints the candidates found, the speed and the
// peak memory. With --expect, FILE lists "offset length" lines of pictures that
// must come out as candidates of exactly that start and length, and "offset length planted" lines
// of other files planted in the image (any candidate starting there is theirs); candidates that
// start anywhere else are false, counted by extension. The exit status is 1 when a picture does
// not.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <sys/resource.h>

#include "carve/carve_output.h"
#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "carve/result_list.h"
#include "disk/engine_log.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: carve_run IMAGE [--no-cache] [--default-formats] [--expect FILE] [--log FILE]\n");
    return 2;
  }
  bool cached = true;
  bool every_format = true;
  const char *expect = nullptr;
  for (int i = 2; i < argc; i++) {
    if (std::strcmp(argv[i], "--no-cache") == 0)
      cached = false;
    else if (std::strcmp(argv[i], "--default-formats") == 0)
      every_format = false;
    else if (std::strcmp(argv[i], "--expect") == 0 && i + 1 < argc)
      expect = argv[++i];
    else if (std::strcmp(argv[i], "--log") == 0 && i + 1 < argc)
      log_open(argv[++i]);
  }
  disk *d = disk_open_path(argv[1], 0);
  if (d == nullptr) {
    std::fprintf(stderr, "carve_run: cannot open %s\n", argv[1]);
    return 2;
  }
  if (cached)
    d = open_cached(d, 0);
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  carve_session *session = carve_session_new(); // formats enabled by default
  unsigned enabled = 0;
  for (format_enable_t *e = session->format_enable_list; e->format != nullptr; e++) {
    if (every_format)
      e->enabled = 1;
    enabled += e->enabled != 0;
  }
  carve_params_t params{};
  carve_options_t options; // the session's enable list

  const auto t0 = std::chrono::steady_clock::now();
  carve_partition(session, d, p, &params, &options);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  std::map<uint64_t, uint64_t> found;
  std::map<uint64_t, std::string> found_extension;
  unsigned candidates = 0, rejected = 0;
  for (const carve_result_t *r = result_list_first(&session->result_list); r != nullptr; r = result_list_next(r)) {
    if (r->size == 0) {
      rejected++;
      continue;
    }
    candidates++;
    found[candidate_start(r)] = candidate_length(r);
    found_extension[candidate_start(r)] = r->extension != nullptr ? r->extension : "";
  }
  int status = 0;
  if (expect != nullptr) {
    FILE *f = std::fopen(expect, "r");
    unsigned want = 0, exact = 0, planted = 0, planted_found = 0;
    unsigned long long off, len;
    char line[256];
    std::set<uint64_t> starts;
    while (f != nullptr && std::fgets(line, sizeof line, f) != nullptr) {
      char kind[32] = "";
      if (std::sscanf(line, "%llu %llu %31s", &off, &len, kind) < 2)
        continue;
      starts.insert(off);
      if (std::strcmp(kind, "planted") == 0) {
        planted++;
        planted_found += found.count(off) != 0;
        continue;
      }
      want++;
      auto it = found.find(off);
      if (it != found.end() && it->second == len)
        exact++;
      else
        std::printf("missing or inexact: offset %llu length %llu (got %llu)\n", off, len,
                    it == found.end() ? 0ULL : (unsigned long long)it->second);
    }
    if (f != nullptr)
      std::fclose(f);
    std::printf("expected pictures carved byte-exact: %u of %u\n", exact, want);
    std::printf("other planted files found: %u of %u\n", planted_found, planted);
    std::map<std::string, unsigned> false_by_extension;
    unsigned false_candidates = 0;
    for (const auto &[start, extension] : found_extension)
      if (starts.count(start) == 0) {
        false_candidates++;
        false_by_extension[extension]++;
      }
    std::printf("false candidates (starting where nothing was planted): %u", false_candidates);
    for (const auto &[extension, count] : false_by_extension)
      std::printf(" %s:%u", extension.c_str(), count);
    std::printf("\n");
    if (exact != want)
      status = 1;
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  const double mb = (double)d->disk_size / 1e6;
  std::printf("image: %.0f MB, formats enabled %u, block size %u, candidates %u (rejected %u)\n", mb, enabled,
              params.blocksize, candidates, rejected);
  std::printf("deep scan: %.2f s, %.0f MB/s, peak RSS %.1f MiB\n", seconds, mb / seconds, ru.ru_maxrss / 1024.0);
  carve_session_free(session);
  free_partition(p);
  d->close(d);
  return status;
}
