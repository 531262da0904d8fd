// JPEG pictures.
#include "carve/formats/file_jpg.h"

#include <cstring>

#include "carve/formats/exif_date.h"
#include "carve/formats/format_list.h"
#include "disk/byte_order.h"
#include "disk/engine_log.h"

// The cap of 52428800 bytes is 50 MiB. refused_by_current tells which format is being carved by
// comparing the addresses of such descriptors, so each must remain a single object.
const format_descriptor_t format_jpg = {.extension = "jpg",
                                        .description = "JPG picture",
                                        .max_size = 52428800ULL,
                                        .register_checks = register_jpg};

namespace {

// Start-of-image marker plus the FF that opens the next marker. The fourth byte varies, which is
// why refused_by_current bases its decisions on buffer[3].
const uint8_t jpg_header[3] = {0xFF, 0xD8, 0xFF};
// An AVI's motion-JPEG frame and a QuickTime movie's JFIF frame.
const uint8_t avi1_frame[12] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x41, 0x56, 0x49, 0x31, 0x00, 0x00};
const uint8_t mov_frame[20] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46,
                               0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// How an XMP APP1 segment begins.
const char xmp_prefix[] = "http://ns.adobe.com/xap/";

// Markers the header walk passes over. Progressive frames (C2) are walked too, so that progressive
// pictures are carved like baseline ones.
bool walk_marker(uint8_t m) {
  // DA is left out of the accepted set so that the header walk stops at start of scan. FF is let
  // through by the last test because header_check_jpg handles it as a fill byte.
  if (m >= 0x02 && m <= 0xC0)
    return true;
  switch (m) {
  case 0xC2:
  case 0xC4:
  case 0xC8:
  case 0xCC:
    return true;
  default:
    break;
  }
  return (m >= 0xCF && m <= 0xD7) || (m >= 0xDB && m <= 0xDE) || m >= 0xE0;
}

// Markers that may follow entropy-coded data when another scan comes (progressive and multi-scan
// pictures): the segment walk takes over again there.
bool between_scans_marker(uint8_t m) { return m == 0xC4 || m == 0xDA || m == 0xDB || m == 0xDD; }

bool printable(uint8_t c) { return c >= 0x20 && c < 0x7F; }

// Height and width from the first SOF0 of the candidate; both 0 when none is found.
void picture_size(const uint8_t *buffer, unsigned buffer_size, unsigned *height, unsigned *width) {
  *height = *width = 0;
  // Offset 2 is just past the start-of-image marker. Only C0 is looked for, so a progressive
  // picture (C2) yields 0 x 0 and never meets the small-picture rule in refused_by_current.
  uint64_t i = 2;
  while (i + 8 < buffer_size) {
    if (buffer[i] != 0xFF)
      return;
    if (buffer[i + 1] == 0xFF) {
      i++;
      continue;
    }
    if (buffer[i + 1] == 0xC0) {
      *height = read_be16(buffer, i + 5);
      *width = read_be16(buffer, i + 7);
      return;
    }
    // The length field counts its own two bytes but not the marker, hence the extra 2: a segment
    // at 2 with length 16 puts the next marker at 20.
    i += 2 + (uint64_t)read_be16(buffer, i + 2);
  }
}

// Refusals while another file is being carved: 1 = refuse.
int refused_by_current(const uint8_t *buffer, unsigned buffer_size, const carve_record_t *current) {
  // The fixed offsets read below reach at most byte 29 (24 bytes from offset 6), which the 32-byte
  // minimum in header_check_jpg covers. That check must stay ahead of this call.
  const format_descriptor_t *cf = current->stats->format;
  unsigned height, width;
  picture_size(buffer, buffer_size, &height, &width);
  if (cf == &format_indd)
    return 1;
  if (cf == &format_doc && std::strstr(current->name, ".albm") != nullptr)
    return 1;
  if (cf == &format_jpg) {
    if (current->size <= 1024 && buffer[3] == 0xEC) {
      log_msg(LOG_INFO, "jpg %llu %llu\n", (unsigned long long)current->expected_size,
              (unsigned long long)current->size);
      return 1;
    }
    // A JFIF picture under 200 pixels each way, found within the first 4096 bytes of another JPEG,
    // is taken as its embedded thumbnail. The lower bounds of 1 keep an unknown size (0 x 0) out
    // of this rule.
    if (current->size <= 4096 && buffer[3] == 0xE0 && height >= 1 && height <= 199 && width >= 1 && width <= 199)
      return 1;
    if (buffer[3] == 0xE1 && std::memcmp(buffer + 6, xmp_prefix, 24) == 0)
      return 1;
    // Once mpf_segment has set this mode, the current file's size covers all pictures in its
    // index, so a later picture must not start a file of its own.
    if (current->file_check == FILE_CHECK_JPG_MPF)
      return 1;
  }
  if (cf == &format_riff) {
    if (std::memcmp(buffer, avi1_frame, sizeof(avi1_frame)) == 0)
      return 1;
    if (current->data_check == data_check_avi_frames)
      return 1;
  }
  if (cf == &format_mov && std::memcmp(buffer, mov_frame, sizeof(mov_frame)) == 0)
    return 1;
  // With another file open, the first segment must look convincing: JFIF-like for E0, Exif for E1,
  // readable text for a comment. A picture opening directly with a DB or C4 table is refused here,
  // though it is accepted when nothing is being carved.
  switch (buffer[3]) {
  case 0xDB:
  case 0xC4:
    return 1;
  case 0xE0:
    return buffer[6] == 'J' && buffer[7] == 'F' ? 0 : 1;
  case 0xE1:
    return std::memcmp(buffer + 6, "Exif", 4) == 0 ? 0 : 1;
  case 0xFE:
    return printable(buffer[6]) && printable(buffer[7]) ? 0 : 1;
  default:
    return 0;
  }
}

// MPF handling of the APP2 segment at buffer position pos (file offset seg): DATA_CONTINUE after
// installing the size of a multi-picture file, or -1 to go on walking.
int mpf_segment(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r, unsigned pos, uint64_t seg,
                unsigned length) {
  const unsigned half = buffer_size / 2;
  // data_check_jpg has already advanced expected_size past this segment. Setting it back to seg
  // makes the next call meet the same marker again, with more of the index in the buffer.
  if (pos >= half) {
    // Read it on the next call, when it lies in the previous block.
    r->expected_size = seg;
    return DATA_CONTINUE;
  }
  if (length <= 12)
    return -1;
  // The TIFF header follows the marker (2 bytes), the length (2) and the "MPF" tag with its zero
  // (4). The same 8 is added to seg below to give its file offset, the base of the index's image
  // offsets.
  const uint64_t tiff = (uint64_t)pos + 8;
  if (tiff + 4 > buffer_size)
    return -1;
  bool le;
  if (std::memcmp(buffer + tiff, "II*\0", 4) == 0)
    le = true;
  else if (std::memcmp(buffer + tiff, "MM\0*", 4) == 0)
    le = false;
  else
    return -1;
  uint64_t available = length - 8;
  if (tiff + available > buffer_size)
    available = buffer_size - tiff;
  const uint64_t total = jpg_mpf_size(buffer + tiff, available, seg + 8, le);
  if (total == 0)
    return -1;
  // The index gives the whole file's length, so the marker walk ends here and data_check_size
  // takes over.
  r->expected_size = total;
  r->data_check = data_check_size;
  r->file_check = FILE_CHECK_JPG_MPF;
  return DATA_CONTINUE;
}

} // namespace

void register_jpg(format_stats_t *stats) { add_header_check(0, jpg_header, 3, header_check_jpg, stats); }

// total is the length field plus the 2 marker bytes. Each table takes 17 bytes (class and id, then
// 16 counts) plus its symbols, and the tables must fill the segment exactly: with length 31, total
// is 33, and one table of 12 symbols runs from pos + 4 to pos + 33.
int jpg_check_dht(const uint8_t *buffer, unsigned buffer_size, unsigned pos, unsigned total) {
  if (total < 18)
    return 1;
  const uint64_t end = (uint64_t)pos + total;
  uint64_t i = (uint64_t)pos + 4;
  while (i < end) {
    // A table cut off by the end of the buffer cannot be judged, so it passes as valid.
    if (i + 17 > buffer_size)
      return 0;
    const uint8_t tc = buffer[i];
    if ((tc >> 4) > 1 || (tc & 0x0F) > 3)
      return 1;
    unsigned sum = 0;
    for (unsigned k = 1; k <= 16; k++)
      sum += buffer[i + k];
    if (sum > 255)
      return 1;
    i += 17 + sum;
  }
  return i == end ? 0 : 1;
}

int jpg_check_sof0(const uint8_t *buffer, unsigned buffer_size, unsigned pos) {
  if ((uint64_t)pos + 4 > buffer_size)
    return 0;
  const unsigned length = read_be16(buffer, pos + 2);
  if (length < 8)
    return 1;
  if ((uint64_t)pos + 10 > buffer_size)
    return 0;
  // Precision must be 8 bits, and width and component count nonzero. A zero height passes, since
  // JPEG lets a later DNL segment supply the number of lines.
  if (buffer[pos + 4] != 8 || read_be16(buffer, pos + 7) == 0 || buffer[pos + 9] == 0)
    return 1;
  // Each component takes 3 bytes after the 8 fixed ones, so a three-component picture needs a
  // length of at least 17.
  return length < 8 + 3u * buffer[pos + 9] ? 1 : 0;
}

// Offsets and sizes are widened to 64 bits before being added, so large 32-bit values from the
// index cannot wrap past the bounds checks.
uint64_t jpg_mpf_size(const uint8_t *tiff, uint64_t size, uint64_t tiff_offset, bool little_endian) {
  auto u16 = [&](uint64_t off) { return little_endian ? read_le16(tiff, off) : read_be16(tiff, off); };
  auto u32 = [&](uint64_t off) { return little_endian ? read_le32(tiff, off) : read_be32(tiff, off); };
  if (size < 8)
    return 0;
  const uint64_t ifd = u32(4);
  if (ifd + 2 > size)
    return 0;
  const unsigned count = u16(ifd);
  uint64_t images = 0, list = 0;
  bool have_list = false;
  for (unsigned k = 0; k < count; k++) {
    const uint64_t e = ifd + 2 + 12ULL * k;
    if (e + 12 > size)
      break;
    const unsigned tag = u16(e), type = u16(e + 2);
    const uint64_t n = u32(e + 4), value = u32(e + 8);
    if (tag == 0xB000) {
      if (type != 7 || n != 4)
        return 0;
    } else if (tag == 0xB001) {
      if (type != 4 || n != 1)
        return 0;
      images = value;
    } else if (tag == 0xB002) {
      // The entry list is checked against the image count read so far, so B001 is expected before
      // B002. For 3 images, n must be 48.
      if (type != 7 || n != 16 * images)
        return 0;
      list = value;
      have_list = true;
    }
  }
  if (!have_list || images == 0 || list + 16 * images > size)
    return 0;
  uint64_t largest = 0;
  for (uint64_t j = 0; j < images; j++) {
    const uint64_t entry = list + 16 * j;
    const uint64_t image_size = u32(entry + 4);
    const uint64_t image_offset = u32(entry + 8);
    // Image offsets count from the TIFF header, except that 0 means the first picture, at the
    // start of the file. With tiff_offset 1000, an image of size 500 at offset 9000 ends at 10500.
    // The furthest end is the file's length.
    const uint64_t end = image_size + image_offset + (image_offset != 0 ? tiff_offset : 0);
    if (end > largest)
      largest = end;
  }
  return largest;
}

int header_check_jpg(const uint8_t *buffer, unsigned buffer_size, unsigned safe_header_only,
                     const carve_record_t *current, carve_record_t *new_record) {
  (void)safe_header_only;
  if (buffer_size < 32)
    return 0;
  if (current != nullptr && current->stats != nullptr && refused_by_current(buffer, buffer_size, current))
    return 0;
  int64_t mtime = 0;
  uint64_t i = 2;
  while (i + 4 < buffer_size) {
    if (buffer[i] != 0xFF || !walk_marker(buffer[i + 1]))
      break;
    if (buffer[i + 1] == 0xFF) {
      i++;
      continue;
    }
    const unsigned marker = buffer[i + 1];
    const unsigned length = read_be16(buffer, i + 2);
    if (marker == 0xE1 && i + 10 < buffer_size && length > 8) {
      // The date reader gets the bytes after the 10-byte prefix (marker, length, six-byte Exif
      // tag), limited by both the segment and the buffer.
      uint64_t available = buffer_size - (i + 10);
      if (available > length - 8)
        available = length - 8;
      mtime = exif_date(buffer + i + 10, available);
    }
    if (marker == 0xC4 && jpg_check_dht(buffer, buffer_size, (unsigned)i, length + 2) != 0)
      return 0;
    i += 2 + (uint64_t)length;
  }
  // A walk that ends within the first 512 bytes or the first block must have ended at a
  // start-of-scan marker. One that got further is accepted as it is, and data_check_jpg judges the
  // rest.
  if (i + 1 < 512 || i + 1 < new_record->blocksize) {
    if (i + 1 >= buffer_size || buffer[i] != 0xFF || buffer[i + 1] != 0xDA)
      return 0;
  }
  reset_carve_record(new_record);
  new_record->min_size = i;
  // Zero tells data_check_jpg that its walk has not begun; it then starts at offset 2.
  new_record->expected_size = 0;
  new_record->mtime = mtime;
  new_record->extension = format_jpg.extension;
  new_record->file_check = FILE_CHECK_JPG;
  new_record->data_check = data_check_jpg;
  return 1;
}

int data_check_jpg(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const unsigned half = buffer_size / 2;
  if (r->expected_size == 0)
    r->expected_size = 2;
  // The buffer holds file offsets size - half to size + half - 1. A marker before that range can't
  // be read, and its index would be negative.
  if (r->expected_size + half < r->size)
    return DATA_CONTINUE;
  while (r->expected_size + 4 < r->size + half) {
    const uint64_t seg = r->expected_size;
    // Turns a file offset into a buffer index: with half 512 and size 1024, offset 1500 is at
    // index 988.
    const unsigned i = (unsigned)(half + seg - r->size);
    if (buffer[i] != 0xFF)
      return DATA_STOP;
    if (buffer[i + 1] == 0xFF) {
      r->expected_size++;
      continue;
    }
    const unsigned marker = buffer[i + 1];
    const unsigned length = read_be16(buffer, i + 2);
    // The position moves on before the marker is examined, so the entropy scan starts right after
    // the scan header. A segment reaching beyond the buffer is skipped over later calls.
    r->expected_size += 2 + (uint64_t)length;
    if (marker == 0xC0) {
      if (jpg_check_sof0(buffer, buffer_size, i) != 0)
        return DATA_STOP;
    } else if (marker == 0xC4) {
      if (jpg_check_dht(buffer, buffer_size, i, length + 2) != 0)
        return DATA_STOP;
    } else if (marker == 0xDA) {
      r->data_check = data_check_jpg_entropy;
      return data_check_jpg_entropy(buffer, buffer_size, r);
    } else if (marker == 0xE2 && (uint64_t)i + 8 < buffer_size && std::memcmp(buffer + i + 4, "MPF\0", 4) == 0) {
      const int res = mpf_segment(buffer, buffer_size, r, i, seg, length);
      if (res >= 0)
        return res;
    }
  }
  return DATA_CONTINUE;
}

int data_check_jpg_entropy(const uint8_t *buffer, unsigned buffer_size, carve_record_t *r) {
  const unsigned half = buffer_size / 2;
  if (r->expected_size < 2) {
    r->data_check = data_check_jpg;
    return data_check_jpg(buffer, buffer_size, r);
  }
  // Equality also returns, unlike in data_check_jpg, because the search below starts one byte
  // before expected_size and that byte must be in the buffer.
  if (r->expected_size + half <= r->size)
    return DATA_CONTINUE;
  const uint64_t end = r->size + half; // file offset just past the newest block
  const uint8_t *base = buffer + half - r->size; // base[file offset] within the buffer window
  while (r->expected_size < end) {
    // Next FF at or after P - 1 whose following byte is at most end - 1.
    const uint8_t *from = base + r->expected_size - 1;
    // An FF in the buffer's last byte is left out, as its follower is not visible yet. With end
    // 1536 and FF at 1535, expected_size becomes 1536 and the next call searches from 1535.
    const uint8_t *ff = static_cast<const uint8_t *>(std::memchr(from, 0xFF, (size_t)(end - r->expected_size)));
    if (ff == nullptr) {
      r->expected_size = end;
      break;
    }
    const uint64_t p = (uint64_t)(ff - base) + 1; // offset of the byte after FF
    const uint8_t c = base[p];
    if (c == 0xD9) {
      r->expected_size = p + 1;
      return DATA_STOP;
    }
    // FF 00 is a stuffed data byte and D0 to D7 are restart markers; both belong to the scan.
    if (c == 0x00 || (c >= 0xD0 && c <= 0xD7)) {
      r->expected_size = p + 1;
      continue;
    }
    if (between_scans_marker(c)) {
      // Step back to the FF, since the segment walk expects to stand on a marker. It returns here
      // at the next DA, so the two functions alternate through a multi-scan picture.
      r->expected_size = p - 1;
      r->data_check = data_check_jpg;
      return data_check_jpg(buffer, buffer_size, r);
    }
    // Any other byte after FF counts as damage: its offset is recorded as the error position and
    // the candidate is cut there.
    r->error_offset = p;
    r->expected_size = p;
    return DATA_STOP;
  }
  return DATA_CONTINUE;
}
