// The whole carving pass over a small disk held in memory: the input is the disk. Every format on
// by default is searched, no file system gives a cluster size (so the block-size detection runs
// first), and the pass runs to its end. Each candidate of the result list is then named, measured
// and read back as the preview reads it, and everything is freed.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "carve/carve_output.h"
#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "carve/result_list.h"
#include "disk/disk_mem.h"
#include "disk/engine_alloc.h"
#include "partition/partition.h"

namespace {

constexpr size_t INPUT_MAX = 384 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > INPUT_MAX)
    return 0;
  disk *d = mem_disk_open(std::vector<uint8_t>(data, data + size), "fuzz");
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  carve_session *session = carve_session_new();
  carve_params_t params{};
  carve_options_t options;
  carve_partition(session, d, p, &params, &options);

  size_t sink = 0;
  for (const carve_result_t *r = result_list_first(&session->result_list); r != nullptr; r = result_list_next(r)) {
    for (const char *c = r->name; *c != '\0'; c++)
      sink += (unsigned char)*c;
    uint64_t length = 0;
    uint8_t *bytes = read_candidate(&params, r, &length);
    if (bytes != nullptr) {
      sink += bytes[0] + bytes[length - 1];
      eng_free(bytes);
    }
    sink += (size_t)(candidate_start(r) + length);
  }
  volatile size_t kept = sink;
  (void)kept;

  carve_session_free(session);
  free_partition(p);
  d->close(d);
  return 0;
}
