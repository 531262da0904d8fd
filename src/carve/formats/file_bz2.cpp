// bzip2 compressed data.
//
// A bzip2 stream is "BZh", a block-size digit ('1'-'9', hundreds of kilobytes), then compressed
// blocks, each opening with the 48-bit block magic 31 41 59 26 53 59 (the digits of pi), and an
// end-of-stream marker with the combined CRC, padded to a whole byte. Nothing in the header tells
// the stream's length: the data check decodes the stream with libbz2 as the blocks come in and the
// file ends with the stream's last byte. Parallel compressors write one stream per chunk of input,
// one after the other, so when another stream starts right where one ended the file goes on.
#include <bzlib.h>

#include <cstring>
#include <new>

#include "carve/candidate_decoder.h"
#include "carve/formats/file_a.h"
#include "carve/formats/format_list.h"

namespace {
void register_bz2(format_stats_t *stats);
}

const format_descriptor_t format_bz2 = {
    .extension = "bz2", .description = "bzip2 compressed data", .register_checks = register_bz2};

namespace {

const uint8_t bz2_magic[3] = {'B', 'Z', 'h'};
const uint8_t block_magic[6] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
const uint8_t end_magic[6] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90}; // an empty stream's first marker

// "BZh", the digit and a block or end-of-stream magic.
constexpr unsigned STREAM_START = 10;

// Steps of the data check (handler_state_t::phase); cursor is the file offset the decoder has been
// fed up to, mark the offset where the last finished stream ended, value[0] the decoder's ticket.
enum bz2_phase : uint32_t {
  BZ2_DECODING = 0,
  BZ2_STREAM_ENDED = 1, // waiting for the bytes at mark: another stream, or the end of the file
};

struct bz2_decoder {
  bz_stream stream;
  char out[65536]; // decoded bytes are not kept
};

bool open_stream(bz2_decoder *d) {
  std::memset(&d->stream, 0, sizeof(d->stream));
  return BZ2_bzDecompressInit(&d->stream, 0, 0) == BZ_OK;
}

void *create_decoder() {
  auto *d = new (std::nothrow) bz2_decoder;
  if (d == nullptr)
    return nullptr;
  if (!open_stream(d)) {
    delete d;
    return nullptr;
  }
  return d;
}

void destroy_decoder(void *state) {
  auto *d = static_cast<bz2_decoder *>(state);
  BZ2_bzDecompressEnd(&d->stream);
  delete d;
}

const candidate_decoder_ops bz2_ops = {create_decoder, destroy_decoder};

bool is_stream_start(const uint8_t *p) {
  return std::memcmp(p, bz2_magic, 3) == 0 && p[3] >= '1' && p[3] <= '9' &&
         (std::memcmp(p + 4, block_magic, 6) == 0 || std::memcmp(p + 4, end_magic, 6) == 0);
}

// Gives up decoding: the candidate goes on as whole blocks, up to the next header or the maximum.
int give_up(carve_record_t *record) {
  candidate_decoder_release(record->state.value[0]);
  record->data_check = nullptr;
  record->expected_size = 0;
  return DATA_CONTINUE;
}

int data_check_bz2(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const uint64_t half = buffer_size / 2;
  const uint64_t end = record->size + half; // file offset just past the newest block
  handler_state_t &st = record->state;
  auto *d = static_cast<bz2_decoder *>(candidate_decoder(&st.value[0], &bz2_ops));
  if (d == nullptr)
    return give_up(record);
  // The bytes from file offset off: the previous block and the newest one are in the buffer.
  auto at = [&](uint64_t off) { return buffer + (half + off - record->size); };
  while (true) {
    if (st.phase == BZ2_STREAM_ENDED) {
      if (st.mark + STREAM_START > end)
        return DATA_CONTINUE;
      if (!is_stream_start(at(st.mark))) {
        record->expected_size = st.mark;
        candidate_decoder_release(st.value[0]);
        return DATA_STOP;
      }
      BZ2_bzDecompressEnd(&d->stream);
      if (!open_stream(d))
        return give_up(record);
      st.cursor = st.mark;
      st.phase = BZ2_DECODING;
      record->expected_size = 0;
    }
    if (st.cursor + half < record->size)
      return give_up(record); // input the decoder never saw
    d->stream.next_in = const_cast<char *>(reinterpret_cast<const char *>(at(st.cursor)));
    d->stream.avail_in = (unsigned)(end - st.cursor);
    int ret = BZ_OK;
    do {
      d->stream.next_out = d->out;
      d->stream.avail_out = sizeof(d->out);
      ret = BZ2_bzDecompress(&d->stream);
    } while (ret == BZ_OK && (d->stream.avail_in > 0 || d->stream.avail_out == 0));
    if (ret != BZ_OK && ret != BZ_STREAM_END)
      return give_up(record); // damaged or cut short: no exact end
    const uint64_t consumed = (end - st.cursor) - d->stream.avail_in;
    st.cursor += consumed;
    if (ret == BZ_OK)
      return DATA_CONTINUE;
    // The file is at least this long: its length if another file's header ends the candidate
    // before the next bytes are seen.
    st.mark = st.cursor;
    st.phase = BZ2_STREAM_ENDED;
    record->expected_size = st.mark;
  }
}

int header_check_bz2(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (buffer_size < STREAM_START)
    return 0;
  if (buffer[3] < '1' || buffer[3] > '9' || std::memcmp(buffer + 4, block_magic, sizeof(block_magic)) != 0)
    return 0;
  // A compressed member of the ar archive being carved (a Debian package's data.tar.bz2).
  if (ar_member_starts_here(current))
    return 0;
  // The bzip2 file being carved ended a stream exactly at this block: this stream continues it.
  if (current != nullptr && current->stats != nullptr && current->stats->format == &format_bz2 &&
      current->data_check == data_check_bz2 && current->state.phase == BZ2_STREAM_ENDED &&
      current->state.mark == current->size)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_bz2.extension;
  // The check looks at the 10 bytes where a stream ended: they must fit in two blocks.
  if (blocksize >= STREAM_START)
    new_record->data_check = data_check_bz2;
  return 1;
}

void register_bz2(format_stats_t *stats) {
  add_header_check(0, bz2_magic, sizeof(bz2_magic), header_check_bz2, stats);
}

} // namespace
