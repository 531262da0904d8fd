// MPEG audio (MP3) with its ID3, APE, Lyrics3 and MusicMatch tags.
//
// An MP3 file is a run of MPEG audio frames, each with a 4-byte header that gives its length,
// often preceded by an ID3v2 tag and followed by tags of other kinds: an APE tag, a Lyrics3 tag, a
// MusicMatch tag and a 128-byte ID3v1 tag. The candidate ends after the last frame or tag that the
// walk recognises.
#include "carve/formats/file_mp3.h"

#include <cstring>

#include "carve/formats/data_window.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"

const format_descriptor_t format_mp3 = {.extension = "mp3",
                                        .description = "MP3 audio (MPEG ADTS, layer III, v1)",
                                        .register_checks = register_mp3};

namespace {

const uint8_t id3_magic[3] = {'I', 'D', '3'};
// Frame sync of Layer III frames of MPEG-1, MPEG-2 and MPEG-2.5, with and without CRC.
const uint8_t frame_syncs[6][2] = {{0xFF, 0xFA}, {0xFF, 0xFB}, {0xFF, 0xF2}, {0xFF, 0xF3}, {0xFF, 0xE2}, {0xFF, 0xE3}};

// Smallest file the text handler may take an MP3 for.
constexpr uint64_t mp3_min_size = 287;
// The frame-sync header check looks at the frames that start in the first 2048 bytes.
constexpr uint64_t frame_probe_limit = 2048;

// Bitrates in kbit/s by [MPEG-1 or not][layer: 0 = III, 1 = II][index]; 0 = free format or bad.
const unsigned bitrates[2][2][16] = {
    {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0}},
    {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0}},
};
// Sample rates in Hz by [version field: 0 = MPEG-2.5, 1 reserved, 2 = MPEG-2, 3 = MPEG-1][index].
const unsigned sample_rates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

// Where the frame walk is: on frames and tags it knows, or looking for the end of a tag whose
// length is not in its first bytes.
enum mp3_phase : uint32_t { PHASE_FRAMES = 0, PHASE_LYRICS = 1, PHASE_MUSICMATCH = 2 };
// A tag that is still being searched for its end: go on with the next call.
constexpr int TAG_PENDING = 0;
// The tag's end was found; the walk goes on after it.
constexpr int TAG_DONE = -1;

// A Lyrics3 tag runs from "LYRICSBEGIN" to "LYRICS200" (version 2, within 4096 bytes) or to
// "LYRICSEND" (version 1, within 5100 bytes).
constexpr uint64_t lyrics_v2_span = 4096;
constexpr uint64_t lyrics_v1_span = 5100;
const char lyrics_begin[] = "LYRICSBEGIN";
const char lyrics_v2_end[] = "LYRICS200";
const char lyrics_v1_end[] = "LYRICSEND";

// A MusicMatch tag as written by its jukebox:
//   header         256 bytes, starting with the text "18273645"
//   image          4-byte extension, 4-byte little-endian size, the picture
//   unused         4 bytes
//   version info   256 bytes
//   audio metadata variable
//   data offsets   20 bytes: five little-endian 32-bit file offsets of the sections above, from the
//                  image extension to the audio metadata
//   footer         48 bytes: "Brava Software Inc." padded with spaces to 32 bytes, the version
//                  ("3.00") and 12 spaces
// The walk recognises a tag by its header, then looks for the footer whose data offsets place the
// image extension right after that header. A tag written without its header is not recognised.
constexpr uint64_t mm_header_size = 256;
constexpr uint64_t mm_offsets_size = 20;
constexpr uint64_t mm_footer_size = 48;
constexpr uint64_t mm_max_size = 1048576; // bounds the footer search: the pictures are small
const char mm_sync[] = "18273645";
const char mm_vendor[] = "Brava Software Inc.";

bool digit(uint8_t c) { return c >= '0' && c <= '9'; }

// Lyrics3 tag that began at state.mark; state.cursor is the next position where an end text may
// start, state.value[0] the end of the first "LYRICSEND" seen (0 = none yet).
int lyrics_scan(const data_window &w, carve_record_t *r) {
  const uint64_t start = r->state.mark;
  const size_t marker = sizeof(lyrics_v2_end) - 1;
  uint64_t m = r->state.cursor;
  if (!w.holds(m)) // only with blocks smaller than the end text
    return TAG_PENDING;
  for (; m + marker <= w.end() && m + marker <= start + lyrics_v1_span; m++) {
    const uint8_t *p = w.at(m);
    if (m + marker <= start + lyrics_v2_span && std::memcmp(p, lyrics_v2_end, marker) == 0) {
      r->expected_size = m + marker;
      return TAG_DONE;
    }
    if (r->state.value[0] == 0 && std::memcmp(p, lyrics_v1_end, marker) == 0)
      r->state.value[0] = m + marker;
    // Past the span of a version 2 tag, a version 1 end already seen decides.
    if (r->state.value[0] != 0 && m + marker >= start + lyrics_v2_span) {
      r->expected_size = r->state.value[0];
      return TAG_DONE;
    }
  }
  r->state.cursor = m;
  if (m + marker > start + lyrics_v1_span) {
    if (r->state.value[0] == 0)
      return DATA_STOP;
    r->expected_size = r->state.value[0];
    return TAG_DONE;
  }
  return TAG_PENDING;
}

bool mm_footer_at(const data_window &w, uint64_t f, uint64_t tag_start) {
  const uint8_t *p = w.at(f);
  if (std::memcmp(p, mm_vendor, sizeof(mm_vendor) - 1) != 0)
    return false;
  if (!digit(p[32]) || p[33] != '.' || !digit(p[34]) || !digit(p[35]))
    return false;
  const uint8_t *offsets = w.at(f - mm_offsets_size);
  if (read_le32(offsets, 0) != tag_start + mm_header_size)
    return false;
  for (unsigned k = 1; k < 5; k++)
    if (read_le32(offsets, 4 * k) < read_le32(offsets, 4 * (k - 1)))
      return false;
  return read_le32(offsets, 16) < f - mm_offsets_size;
}

// MusicMatch tag whose header began at state.mark; state.cursor is the next possible footer start.
int musicmatch_scan(const data_window &w, carve_record_t *r) {
  const uint64_t start = r->state.mark;
  uint64_t f = r->state.cursor;
  for (; f + mm_footer_size <= w.end() && f <= start + mm_max_size; f++) {
    if (*w.at(f) == (uint8_t)mm_vendor[0] && mm_footer_at(w, f, start)) {
      r->expected_size = f + mm_footer_size;
      return TAG_DONE;
    }
  }
  r->state.cursor = f;
  return f > start + mm_max_size ? DATA_STOP : TAG_PENDING;
}

// Runs the search of a tag's end in the current phase: TAG_DONE when the walk goes on, else the
// data check's result.
int run_phase(const data_window &w, carve_record_t *r) {
  const int res = r->state.phase == PHASE_LYRICS ? lyrics_scan(w, r) : musicmatch_scan(w, r);
  if (res == TAG_DONE) {
    r->state.phase = PHASE_FRAMES;
    return TAG_DONE;
  }
  return res == TAG_PENDING ? DATA_CONTINUE : res;
}

} // namespace

unsigned mpeg_frame_length(const uint8_t *p) {
  if (p[0] != 0xFF)
    return 0;
  const unsigned version = (p[1] >> 3) & 3;
  const unsigned layer = (p[1] >> 1) & 3; // 1 = III, 2 = II, 3 = I
  if (version == 1 || layer == 0 || layer == 3)
    return 0;
  const unsigned bitrate = bitrates[version == 3 ? 0 : 1][layer == 1 ? 0 : 1][p[2] >> 4];
  const unsigned rate = sample_rates[version][(p[2] >> 2) & 3];
  if (bitrate == 0 || rate == 0)
    return 0;
  const unsigned padding = (p[2] >> 1) & 1;
  if (layer == 1 && version != 3) // Layer III of MPEG-2 and MPEG-2.5 carries half the samples
    return 72000 * bitrate / rate + padding;
  return 144000 * bitrate / rate + padding;
}

void register_mp3(format_stats_t *stats) {
  add_header_check(0, id3_magic, 3, header_check_id3, stats);
  for (const auto &sync : frame_syncs)
    add_header_check(0, sync, 2, header_check_mp3, stats);
}

int header_check_id3(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  (void)current;
  if (buffer_size < 10)
    return 0;
  const unsigned version = buffer[3];
  if (version < 2 || version > 4 || buffer[4] != 0)
    return 0;
  // The tag size is stored in 4 bytes of 7 bits each, and excludes the 10-byte header and footer.
  const uint64_t tag_size = ((uint64_t)(buffer[6] & 0x7F) << 21) | ((uint64_t)(buffer[7] & 0x7F) << 14) |
                            ((uint64_t)(buffer[8] & 0x7F) << 7) | (uint64_t)(buffer[9] & 0x7F);
  const bool footer = version == 4 && (buffer[5] & 0x10) != 0;
  reset_carve_record(new_record);
  new_record->extension = format_mp3.extension;
  new_record->expected_size = 10 + tag_size + (footer ? 10 : 0);
  new_record->min_size = mp3_min_size;
  new_record->data_check = data_check_id3;
  return 1;
}

int header_check_mp3(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (buffer_size < 4 || buffer[0] != 0xFF)
    return 0;
  const uint8_t sync = buffer[1] & 0xFE;
  if (sync != 0xE2 && sync != 0xF2 && sync != 0xFA)
    return 0;
  if (current != nullptr && current->stats != nullptr) {
    const format_descriptor_t *cf = current->stats->format;
    // Frames inside an MP3 or a Matroska file belong to it; a TIFF strip of repeated 3-byte
    // pixels can look like frames.
    if (cf == &format_mp3 || cf == &format_mkv)
      return 0;
    if (cf == &format_tif && buffer_size >= 6 && std::memcmp(buffer, buffer + 3, 3) == 0)
      return 0;
  }
  uint64_t pos = 0;
  unsigned frames = 0;
  while (pos + 1 < frame_probe_limit && pos + 3 <= buffer_size) {
    const unsigned length = mpeg_frame_length(buffer + pos);
    if (length == 0)
      break;
    frames++;
    pos += length;
  }
  if (frames < 2)
    return 0;
  const uint32_t blocksize = new_record->blocksize;
  reset_carve_record(new_record);
  new_record->extension = format_mp3.extension;
  new_record->expected_size = pos;
  new_record->min_size = mp3_min_size;
  if (blocksize >= 16)
    new_record->data_check = data_check_mp3;
  return 1;
}

int data_check_id3(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const data_window w{buffer, buffer_size / 2, record->size};
  if (!w.holds(record->expected_size))
    return DATA_CONTINUE;
  while (record->expected_size < w.end()) {
    if (*w.at(record->expected_size) != 0) {
      record->data_check = data_check_mp3;
      return data_check_mp3(buffer, buffer_size, record);
    }
    record->expected_size++;
  }
  return DATA_CONTINUE;
}

int data_check_mp3(const uint8_t *buffer, unsigned buffer_size, carve_record_t *record) {
  const data_window w{buffer, buffer_size / 2, record->size};
  if (record->state.phase != PHASE_FRAMES) {
    const int res = run_phase(w, record);
    if (res != TAG_DONE)
      return res;
  }
  if (!w.holds(record->expected_size))
    return DATA_CONTINUE;
  while (record->expected_size + 16 <= w.end()) {
    const uint64_t at = record->expected_size;
    const uint8_t *p = w.at(at);
    if (p[0] == 0xFF && p[1] >= 0xE0) {
      const unsigned length = mpeg_frame_length(p);
      if (length < 3)
        return DATA_STOP;
      record->expected_size += length;
    } else if (std::memcmp(p, lyrics_begin, sizeof(lyrics_begin) - 1) == 0) {
      record->state.phase = PHASE_LYRICS;
      record->state.mark = at;
      record->state.cursor = at;
      record->state.value[0] = 0;
      const int res = run_phase(w, record);
      if (res != TAG_DONE)
        return res;
    } else if (std::memcmp(p, "APETAGEX", 8) == 0) {
      // The size counts the items and the 32-byte footer, not this 32-byte header.
      record->expected_size += (uint64_t)read_le32(p, 12) + 32;
    } else if (std::memcmp(p, "TAG", 3) == 0) {
      record->expected_size += 128; // ID3v1
    } else if (w.half >= mm_header_size && std::memcmp(p, mm_sync, sizeof(mm_sync) - 1) == 0) {
      // A MusicMatch header: its footer is looked for over the next blocks.
      record->state.phase = PHASE_MUSICMATCH;
      record->state.mark = at;
      record->state.cursor = at + mm_header_size + mm_offsets_size;
      const int res = run_phase(w, record);
      if (res != TAG_DONE)
        return res;
    } else {
      // Decided at once, even at the end of the newest block: the file has ended, and a file that
      // starts in the next block must not meet this one still being carved.
      return DATA_STOP;
    }
  }
  return DATA_CONTINUE;
}
