// The format tests' harness: one header check and its data check driven as the carving pass does.
#include "handler_harness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>

#include "carve/carve_output.h"
#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "carve/formats/format_list.h"
#include "carve/result_list.h"
#include "disk/disk_mem.h"
#include "disk/engine_alloc.h"
#include "partition/partition.h"
#include "support/fixtures.h"

// Places a sample in a zeroed buffer, runs the header search at its first byte, then hands the
// accepted record's data check one block after another until something ends the candidate. Each
// run builds its own session, format list and records and releases them before returning, so the
// outcome holds copies of the strings and numbers. The second route has no block loop of its own:
// it opens the image as a memory disk, calls the carving pass and copies the result list. The byte
// helpers at the end build the cut and damaged inputs of the tests.
const char *harness_end_name(int end) {
  switch (end) {
  case END_REFUSED:
    return "refused";
  case END_STOP:
    return "stop";
  case END_ERROR:
    return "error";
  case END_OUT_OF_DATA:
    return "out of data";
  case END_NEXT_HEADER:
    return "next header";
  case END_MAX_SIZE:
    return "max size";
  default:
    return "?";
  }
}

namespace {

// The cluster size the used-space hook of carve_image_bytes reports: the pass takes it as its block
// size instead of detecting one.
unsigned fixed_block_size = 512;
// None of the arguments carries the wanted block size, so it travels in the global, which has to
// be set before carve_partition runs.
unsigned report_fixed_block_size(list_search_space *, disk *, const partition *) { return fixed_block_size; }

std::vector<format_enable_t> enable_list_of(const std::vector<const format_descriptor_t *> &formats) {
  std::vector<format_enable_t> list;
  for (const format_descriptor_t *f : formats)
    list.push_back({.enabled = 1, .format = f});
  // The null format ends the list, the same mark at which carve_image_bytes stops when it walks
  // format_enable_list.
  list.push_back({.enabled = 0, .format = nullptr});
  return list;
}

// The bytes before a carved file's header and after the sample.
void fill_bytes(uint8_t *p, uint64_t n, int fill) {
  // The buffer is created zeroed, so FILL_ZEROS needs no work here.
  if (fill != FILL_RANDOM)
    return;
  // A fixed seed gives the same bytes in every run, so a failing length can be reproduced.
  std::mt19937 rng(20261215);
  for (uint64_t i = 0; i < n; i++)
    p[i] = (uint8_t)rng();
}

} // namespace

handler_outcome run_handler(const format_descriptor_t &format, const std::vector<uint8_t> &bytes,
                            const harness_options &options) {
  handler_outcome out;
  const unsigned bs = options.blocksize;
  const unsigned window = bs > 65536 ? bs : 65536;
  // Zeros before the sample: at least the previous block and 512 bytes, a whole number of blocks.
  const uint64_t pre = ((uint64_t)(bs > 512 ? bs : 512) + bs - 1) / bs * bs;
  const uint64_t data = (bytes.size() + options.fill_length + bs - 1) / bs * bs;
  // The extra window after the data keeps header searches near the last block inside the buffer.
  // With 4000 bytes, no fill and 512-byte blocks, data is 4096 and the search at 3584 still has
  // 65536 bytes to read.
  std::vector<uint8_t> buf(pre + data + window, 0);
  std::memcpy(buf.data() + pre, bytes.data(), bytes.size());
  fill_bytes(buf.data() + pre + bytes.size(), options.fill_length, options.fill);
  const uint8_t *base = buf.data() + pre;

  // A non-empty formats list replaces the format argument, which is then registered only if the
  // list names it too.
  std::vector<const format_descriptor_t *> formats = options.formats;
  if (formats.empty())
    formats.push_back(&format);
  std::vector<format_enable_t> list = enable_list_of(formats);
  carve_session *session = carve_session_new();
  format_stats_t *stats = build_format_stats(session, list.data());

  carve_record_t none{};
  reset_carve_record(&none);
  none.blocksize = bs;
  // Without a file being carved, the search still gets a reset record rather than a null pointer.
  const carve_record_t *current = options.current != nullptr ? options.current : &none;
  auto *rec = new carve_record_t{};
  auto *probe = new carve_record_t{};
  reset_carve_record(rec);
  rec->blocksize = bs;
  format_stats_t *st = search_header_index(session, base, window, options.safe_header_only, current, rec);
  if (st != nullptr) {
    out.format = st->format->extension;
    out.extension = rec->extension != nullptr ? rec->extension : "";
    out.end = END_OUT_OF_DATA;
    for (uint64_t off = 0; off < data; off += bs) {
      if (off > 0 && options.search_headers) {
        // A format with a header_gap is not searched again until more than that many bytes are
        // collected: with a gap of 1024 and 512-byte blocks, a size of 1024 skips the search and
        // 1536 runs it.
        const uint64_t gap = rec->stats->format->header_gap;
        if (gap == 0 || rec->size > gap) {
          reset_carve_record(probe);
          probe->blocks.start = off;
          probe->blocksize = bs;
          // The candidate itself is passed as the current file, so refusal rules can look at it,
          // and a match fills probe, leaving rec to be reported. The break comes before the size
          // grows, so the block with the new header is not counted.
          if (search_header_index(session, base + off, window, 0, rec, probe) != nullptr) {
            out.end = END_NEXT_HEADER;
            out.next_header = off;
            break;
          }
        }
      }
      // A record without a data check keeps this value and collects blocks until a header, the
      // size limit or the end of the data.
      int res = DATA_CONTINUE;
      if (rec->data_check != nullptr)
        res = rec->data_check(base + off - bs, 2 * bs, rec);
      // The block counts even when the check stops in it, so size stays in whole blocks and the
      // exact end has to come from expected_size.
      rec->size += bs;
      if (res == DATA_STOP || res == DATA_ERROR) {
        out.end = res;
        break;
      }
      const uint64_t max_size = rec->stats->format->max_size;
      // Tested after the stop, so a check that finds the end in the block that reaches the limit
      // still reports END_STOP. A limit of 1000 with 512-byte blocks is met at 1024.
      if (max_size != 0 && rec->size >= max_size) {
        out.end = END_MAX_SIZE;
        break;
      }
    }
    out.size = out.end == END_ERROR ? 0 : rec->size;
    out.length = out.end == END_ERROR ? 0 : (rec->expected_size != 0 ? rec->expected_size : rec->size);
    out.mtime = rec->mtime;
    out.min_size = rec->min_size;
  }
  delete rec;
  delete probe;
  eng_free(stats);
  free_format_index(session);
  carve_session_free(session);
  return out;
}

std::vector<carved_candidate> carve_image_bytes(const std::vector<uint8_t> &image, unsigned blocksize,
                                                const std::vector<const format_descriptor_t *> &formats) {
  std::vector<format_enable_t> list;
  if (formats.empty()) {
    for (const format_enable_t *e = format_enable_list; e->format != nullptr; e++)
      list.push_back({.enabled = (int)e->format->enabled_by_default, .format = e->format});
    list.push_back({.enabled = 0, .format = nullptr});
  } else {
    list = enable_list_of(formats);
  }
  disk *d = mem_disk_open(image);
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  carve_params_t params{};
  params.blocksize = blocksize;
  carve_options_t options;
  options.list = list.data();
  // Settle the grid to the asked block size: with no file system the pass would detect it.
  fixed_block_size = blocksize;
  p->upart_type = UP_FAT32;
  carve_session *session = carve_session_new();
  session->fs_hooks = {report_fixed_block_size, nullptr, nullptr};
  carve_partition(session, d, p, &params, &options);
  std::vector<carved_candidate> out;
  // The list belongs to the session, so the results are copied out before the session is freed.
  for (const carve_result_t *r = result_list_first(&session->result_list); r != nullptr; r = result_list_next(r))
    out.push_back({candidate_start(r), r->size == 0 ? 0 : candidate_length(r), r->name,
                   r->extension != nullptr ? r->extension : ""});
  carve_session_free(session);
  free_partition(p);
  d->close(d);
  return out;
}

std::vector<uint8_t> load_sample(const std::string &relative_path) {
  const std::string path = std::string(KOVRINTA_SOURCE_DIR) + "/tests/samples/" + relative_path;
  if (relative_path.size() > 3 && relative_path.compare(relative_path.size() - 3, 3, ".xz") == 0) {
    std::string out;
    // EXPECT rather than ASSERT, which needs a function returning void; the test is marked failed
    // and goes on with whatever bytes were read.
    EXPECT_EQ(run_command("xz -dc '" + path + "'", &out), 0) << path;
    return std::vector<uint8_t>(out.begin(), out.end());
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing sample " << path;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> bytes_of(const std::string &text) { return std::vector<uint8_t>(text.begin(), text.end()); }

std::vector<uint8_t> truncated(const std::vector<uint8_t> &v, size_t n) {
  // A count beyond the end is clamped and gives the whole vector.
  return std::vector<uint8_t>(v.begin(), v.begin() + (n < v.size() ? n : v.size()));
}

std::vector<uint8_t> patched(std::vector<uint8_t> v, size_t offset, const std::vector<uint8_t> &value) {
  // A patch past the end grows the copy with zeros: two bytes at offset 12 of a 10-byte vector
  // give 14 bytes, with 10 and 11 zero.
  if (v.size() < offset + value.size())
    v.resize(offset + value.size());
  if (!value.empty())
    std::memcpy(v.data() + offset, value.data(), value.size());
  return v;
}
