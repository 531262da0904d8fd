// The header checks and data checks of every registered format, one format per input.
//
// Input: two routing bytes, then the bytes of a small disk area. The routing value (big-endian)
// modulo the number of formats picks the one format the session enables, so a format added to the
// catalogue is reached without a new target; the quotient picks the block size (512 to 4096) and
// whether the header checks run in safe mode as the block-size detection runs them.
//
// The rest of the input is walked block by block the way the carving pass walks a disk: the header
// search runs at every block start (with the file in progress as `current`, so a check sees the
// tags and state of the file before it), and while a file is in progress its data check sees the
// previous block and the newest one, until it stops, fails or the input ends.
//
// The buffers are cut to exactly what the checks may read, so AddressSanitizer reports any read
// past them: the header check gets 512 (or one block) bytes before the block start and
// max(block size, 65536) from it; the data check gets a copy of exactly two blocks.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "carve/formats/format_list.h"
#include "disk/engine_alloc.h"

namespace {

constexpr size_t INPUT_MAX = 256 * 1024;

// Touches the fields a finished candidate is named and exported by.
void finish(carve_record_t *r, unsigned bs) {
  size_t sink = 0;
  for (const char *p = r->extension; p != nullptr && *p != '\0'; p++)
    sink += (unsigned char)*p;
  sink += (size_t)(r->expected_size + r->min_size + r->size);
  volatile size_t kept = sink;
  (void)kept;
  reset_carve_record(r);
  r->blocksize = bs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2 || size - 2 > INPUT_MAX)
    return 0;
  const unsigned route = (unsigned)data[0] << 8 | data[1];
  const unsigned chosen = route % FORMAT_ENABLE_COUNT;
  const unsigned mode = route / FORMAT_ENABLE_COUNT;
  const unsigned bs = 512u << (mode % 4);
  const unsigned safe = (mode / 4) % 2;
  const uint8_t *body = data + 2;
  const size_t n = size - 2;

  carve_session *session = carve_session_new();
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++)
    session->format_enable_list[i].enabled = i == chosen ? 1 : 0;
  format_stats_t *stats = build_format_stats(session, session->format_enable_list);

  // Zeroed room before the first block, the input, then zeros up to the last block's window.
  const unsigned before = bs > 512 ? bs : 512;
  const unsigned window = bs > 65536 ? bs : 65536;
  const size_t blocks = (n + bs - 1) / bs;
  // The last block's window ends the area (window >= bs, so the input fits).
  std::vector<uint8_t> area(before + (blocks > 0 ? blocks - 1 : 0) * bs + window, 0);
  std::memcpy(area.data() + before, body, n);
  auto *pair = static_cast<uint8_t *>(eng_alloc(2 * (size_t)bs));

  auto *current = static_cast<carve_record_t *>(eng_alloc(sizeof(carve_record_t)));
  auto *candidate = static_cast<carve_record_t *>(eng_alloc(sizeof(carve_record_t)));
  reset_carve_record(current);
  current->blocksize = bs;
  for (size_t b = 0; b < blocks; b++) {
    const uint8_t *block = area.data() + before + b * bs;
    if (header_search_allowed(current, block)) {
      reset_carve_record(candidate);
      candidate->blocks.start = b * bs;
      candidate->blocksize = bs;
      if (search_header_index(session, block, window, safe, current, candidate) != nullptr) {
        if (current->stats != nullptr)
          finish(current, bs);
        std::memcpy(static_cast<void *>(current), candidate, sizeof(carve_record_t));
        current->blocks.start = b * bs;
      }
    }
    if (current->stats == nullptr)
      continue;
    int res = DATA_CONTINUE;
    if (current->data_check != nullptr) {
      std::memcpy(pair, block - bs, 2 * (size_t)bs);
      res = current->data_check(pair, 2 * bs, current);
    }
    current->size += bs;
    const uint64_t max_size = current->stats->format->max_size;
    if (res == DATA_STOP || res == DATA_ERROR || (max_size != 0 && current->size >= max_size))
      finish(current, bs);
  }
  if (current->stats != nullptr)
    finish(current, bs);

  eng_free(current);
  eng_free(candidate);
  eng_free(pair);
  eng_free(stats);
  carve_session_free(session);
  return 0;
}
