// Micro-benchmarks of the deep stage: the header search at block starts over random data, the whole
// carving pass over a memory disk, and the JPEG entropy scan.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "carve/carve_pass.h"
#include "carve/carve_session.h"
#include "carve/formats/file_jpg.h"
#include "carve/result_list.h"
#include "disk/disk_mem.h"
#include "disk/engine_alloc.h"

namespace {

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  std::mt19937 rng(seed);
  for (size_t i = 0; i + 4 <= n; i += 4) {
    const uint32_t x = rng();
    std::memcpy(v.data() + i, &x, 4);
  }
  return v;
}

// Header search at every block start of 16 MiB of random data; the argument is the block size.
void BM_HeaderSearchRandom(benchmark::State &state) {
  const unsigned bs = (unsigned)state.range(0);
  const size_t span = 16 << 20;
  const std::vector<uint8_t> data = random_bytes(span + 65536, 1);
  carve_session *session = carve_session_new(); // formats enabled by default
  format_stats_t *stats = build_format_stats(session, session->format_enable_list);
  carve_record_t current{}, rec{};
  size_t found = 0;
  for (auto _ : state) {
    for (size_t off = 0; off < span; off += bs) {
      rec.blocksize = bs;
      if (search_header_index(session, data.data() + off, 65536, 0, &current, &rec) != nullptr)
        found++;
    }
  }
  benchmark::DoNotOptimize(found);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)span);
  free_format_index(session);
  eng_free(stats);
  carve_session_free(session);
}
BENCHMARK(BM_HeaderSearchRandom)->Arg(512)->Arg(4096)->Arg(65536);

// The same with a JPEG start-of-image at every block, so the JPEG header check runs each time.
void BM_HeaderSearchJpegStarts(benchmark::State &state) {
  const unsigned bs = (unsigned)state.range(0);
  const size_t span = 4 << 20;
  std::vector<uint8_t> data = random_bytes(span + 65536, 2);
  for (size_t off = 0; off < span; off += bs) {
    data[off] = 0xFF;
    data[off + 1] = 0xD8;
    data[off + 2] = 0xFF;
    data[off + 3] = 0xE0;
  }
  carve_session *session = carve_session_new(); // formats enabled by default
  format_stats_t *stats = build_format_stats(session, session->format_enable_list);
  carve_record_t current{}, rec{};
  for (auto _ : state) {
    for (size_t off = 0; off < span; off += bs) {
      rec.blocksize = bs;
      benchmark::DoNotOptimize(search_header_index(session, data.data() + off, 65536, 0, &current, &rec));
    }
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)span);
  free_format_index(session);
  eng_free(stats);
  carve_session_free(session);
}
BENCHMARK(BM_HeaderSearchJpegStarts)->Arg(512)->Arg(4096);

unsigned bench_cluster = 4096;
unsigned cluster_hook(list_search_space *, disk *, const partition *) { return bench_cluster; }

// The whole carving pass over 64 MiB of random data in memory; the argument is the block size.
void BM_CarvePassMemory(benchmark::State &state) {
  bench_cluster = (unsigned)state.range(0);
  const std::vector<uint8_t> data = random_bytes(64 << 20, 3);
  disk *d = mem_disk_open(data);
  partition *p = new_partition(&arch_none);
  p->part_size = d->disk_size;
  p->upart_type = UP_FAT32;
  carve_session *session = carve_session_new(); // formats enabled by default
  session->fs_hooks = {cluster_hook, nullptr, nullptr};
  for (auto _ : state) {
    carve_params_t params{};
    carve_options_t options; // the session's enable list
    carve_partition(session, d, p, &params, &options);
    result_list_free(&session->result_list);
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
  carve_session_free(session);
  free_partition(p);
  d->close(d);
}
BENCHMARK(BM_CarvePassMemory)->Arg(512)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond);

// The JPEG entropy scan over 16 MiB of entropy-like data (FF 00 pairs, no end marker).
void BM_JpegEntropyScan(benchmark::State &state) {
  const unsigned bs = 4096;
  std::vector<uint8_t> data = random_bytes(16 << 20, 4);
  for (size_t i = 0; i + 1 < data.size(); i++)
    if (data[i] == 0xFF)
      data[++i] = 0x00;
  for (auto _ : state) {
    carve_record_t r{};
    r.expected_size = 2;
    r.data_check = data_check_jpg_entropy;
    for (size_t off = bs; off + bs <= data.size(); off += bs) {
      benchmark::DoNotOptimize(r.data_check(data.data() + off - bs, 2 * bs, &r));
      r.size += bs;
    }
  }
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_JpegEntropyScan);

} // namespace
