// Listing FAT directories: the FAT12/16 root, cluster chains of subdirectories and the FAT32 root,
// and the decoding of directory entries with live and deleted long names.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include "disk/byte_order.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/fat.h"

namespace {

constexpr uint8_t ATTR_READ_ONLY = 0x01;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_LONG_NAME = 0x0F;
constexpr uint8_t ENTRY_DELETED = 0xE5;
constexpr unsigned LFN_CHARS = 13;
constexpr unsigned LFN_MAX_PIECES = 20;
constexpr size_t NAME_MAX_BYTES = 1023;

bool is_long_name(const uint8_t *e) { return e[11] == ATTR_LONG_NAME; }

// The 13 characters of one long-name entry, at bytes 1-10, 14-25 and 28-31.
void lfn_piece(const uint8_t *e, uint16_t *out) {
  static const unsigned at[LFN_CHARS] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  for (unsigned i = 0; i < LFN_CHARS; i++)
    out[i] = read_le16(e, at[i]);
}

uint32_t entry_cluster(const uint8_t *e, uint32_t flags) {
  if (flags & LIST_FLAG_FAT12)
    return read_le16(e, 26) & 0xFFF;
  if (flags & LIST_FLAG_FAT16)
    return read_le16(e, 26);
  return (((uint32_t)read_le16(e, 20) << 16) | read_le16(e, 26)) & 0x0FFFFFFF;
}

} // namespace

int fat_parse_dir_entries(const uint8_t *buffer, size_t length, uint32_t flags, int64_t tz_offset, file_list *list,
                          int codepage) {
  size_t listed = 0;
  for (const file_entry *e = list->head; e != nullptr; e = e->next)
    listed++;
  std::vector<uint16_t> long_name;
  uint16_t piece[LFN_CHARS];
  size_t off = 0;
  while (off + 32 <= length) {
    const uint8_t *e = buffer + off;
    if (e[0] == 0)
      break;
    bool have_long = false;
    bool deleted = false;
    long_name.clear();

    if (is_long_name(e) && e[0] == ENTRY_DELETED && (flags & LIST_FLAG_DELETED)) {
      // Deleted long name: its sequence bytes are gone, so the order of the pieces on disk decides.
      std::vector<size_t> pieces{off};
      uint8_t checksum = e[13];
      size_t j = off + 32;
      bool found_short = false;
      for (; j + 32 <= length; j += 32) {
        const uint8_t *f = buffer + j;
        if (f[0] == 0)
          break;
        if (is_long_name(f) && f[0] == ENTRY_DELETED) {
          if (f[13] == checksum) {
            pieces.push_back(j);
          } else {
            pieces.assign(1, j);
            checksum = f[13];
          }
          continue;
        }
        if (f[0] != ENTRY_DELETED)
          break; // a live entry: the pieces belong to nothing
        found_short = true;
        break;
      }
      if (!found_short) {
        off = j; // the live entry (or the end) is taken from the top
        continue;
      }
      off = j;
      e = buffer + off;
      deleted = true;
      if (!(e[11] & ATTR_VOLUME)) {
        for (size_t k = pieces.size(); k-- > 0;) {
          lfn_piece(buffer + pieces[k], piece);
          long_name.insert(long_name.end(), piece, piece + LFN_CHARS);
        }
        have_long = true;
      }
    } else if (is_long_name(e)) {
      const unsigned n = e[0] & 0xBF;
      if (!(e[0] & 0x40) || n < 1 || n > LFN_MAX_PIECES) {
        off += 32; // not the start of a usable sequence
        continue;
      }
      long_name.assign((size_t)n * LFN_CHARS, 0);
      lfn_piece(e, piece);
      std::memcpy(&long_name[(size_t)(n - 1) * LFN_CHARS], piece, sizeof(piece));
      const uint8_t checksum = e[13];
      size_t j = off + 32;
      bool complete = true;
      for (unsigned expect = n - 1; expect >= 1; expect--, j += 32) {
        if (j + 32 > length) {
          complete = false;
          break;
        }
        const uint8_t *f = buffer + j;
        if (!is_long_name(f) || f[0] != expect || f[13] != checksum) {
          complete = false;
          break;
        }
        lfn_piece(f, piece);
        std::memcpy(&long_name[(size_t)(expect - 1) * LFN_CHARS], piece, sizeof(piece));
      }
      if (complete) {
        const uint8_t *f = j + 32 <= length ? buffer + j : nullptr;
        complete = f != nullptr && f[0] != 0 && f[0] != ENTRY_DELETED && !is_long_name(f) && !(f[11] & ATTR_VOLUME);
      }
      if (!complete) {
        off = j; // the long name is abandoned; the entry that broke it is taken from the top
        continue;
      }
      off = j;
      e = buffer + off;
      have_long = true;
    }

    // A short entry, with or without the long name gathered above.
    const uint8_t attr = e[11];
    const uint32_t cluster = entry_cluster(e, flags);
    std::string name;
    bool skip = false;
    if (have_long) {
      name = utf16_to_utf8(long_name.data(), long_name.size(), NAME_MAX_BYTES);
      if (long_name.empty() || long_name[0] == 0)
        name.clear();
    } else {
      char deleted_first = 0;
      if (e[0] == ENTRY_DELETED) {
        bool intact = true;
        for (unsigned i = 1; i < 8; i++)
          if (e[i] == 0)
            intact = false;
        if ((flags & LIST_FLAG_DELETED) && cluster != 0 && intact) {
          deleted = true;
          // A deleted "." is the mark alone, a deleted ".." the mark and a dot.
          const bool dir = (attr & ATTR_DIRECTORY) != 0 && e[8] == ' ';
          if (dir && e[1] == ' ' && listed == 0)
            deleted_first = '.';
          else if (dir && e[1] == '.' && e[2] == ' ' && listed == 1)
            deleted_first = '.';
          else
            deleted_first = '_';
        } else {
          skip = true;
        }
      }
      name = fat_short_name_utf8(e, codepage, deleted_first);
    }

    if (!(attr & ATTR_VOLUME)) {
      if (name.empty())
        break;
      if (!skip) {
        file_entry *fe = new_file_entry();
        fe->name = eng_strdup(name.c_str());
        fe->inode = cluster;
        fe->mode = ((attr & ATTR_READ_ONLY) ? 0555 : 0755) | ((attr & ATTR_DIRECTORY) ? 0x4000 : 0x8000);
        fe->size = read_le32(e, 28);
        fe->mtime = fat_time_to_unix(read_le16(e, 24), read_le16(e, 22), tz_offset);
        fe->atime = fe->mtime;
        fe->ctime = fe->mtime;
        fe->entry_status = deleted ? FILE_STATUS_DELETED : 0;
        file_list_append(list, fe);
        listed++;
      }
    }
    off += 32;
  }
  return 0;
}

int fat1x_rootdir(disk *d, const partition *p, dir_context *ctx, file_list *list) {
  fat_volume *v = static_cast<fat_volume *>(ctx->private_data);
  const uint64_t size = v->root_dir_sectors * v->bytes_per_sector;
  if (size == 0)
    return -1;
  if (ctx->verbose > 1)
    log_msg(LOG_TRACE, "fat1x_rootdir root_size=%u sectors\n", (unsigned)v->root_dir_sectors);
  std::vector<uint8_t> buffer((size_t)size, 0);
  const uint64_t offset = p->part_offset + (v->reserved + (uint64_t)v->fats * v->sectors_per_fat) * v->bytes_per_sector;
  const int got = d->pread(d, buffer.data(), (unsigned)size, offset);
  if (got != (int)size) {
    log_msg(LOG_ERROR, "FAT 1x: Can't read root directory.\n");
    // What was read before the failure is still worth listing.
    const size_t good = got > 0 ? (size_t)got / 32 * 32 : 0;
    std::memset(buffer.data() + good, 0, buffer.size() - good);
  }
  return fat_parse_dir_entries(buffer.data(), buffer.size(), ctx->list_flags, v->tz_offset, list, ctx->oem_codepage);
}

namespace {

// Bytes that never appear in a stored 8.3 name.
bool short_name_byte_ok(uint8_t c) {
  if (c < 0x20 || c == 0x7F)
    return false;
  static const char bad[] = "\"*+,./:;<=>?[\\]|";
  for (const char *b = bad; *b != '\0'; b++)
    if (c == (uint8_t)*b)
      return false;
  return true;
}

// One 32-byte entry of a directory cluster that follows another one: a long-name piece or a short
// entry (live or deleted) whose attribute, case and name bytes are all of a directory entry.
// "." and ".." start a directory, so they are refused here.
bool continued_entry_ok(const uint8_t *e) {
  if (is_long_name(e)) {
    if (e[12] != 0 || read_le16(e, 26) != 0)
      return false;
    if (e[0] == ENTRY_DELETED)
      return true;
    const unsigned n = e[0] & 0x1F;
    return (e[0] & ~0x5F) == 0 && n >= 1 && n <= LFN_MAX_PIECES;
  }
  const uint8_t attr = e[11];
  if ((attr & 0xC0) != 0 || (attr & ATTR_VOLUME) != 0 || (e[12] & ~0x18) != 0)
    return false;
  if (e[0] == ' ')
    return false;
  for (unsigned i = 0; i < 11; i++) {
    if (i == 0 && (e[0] == ENTRY_DELETED || e[0] == 0x05))
      continue;
    if (!short_name_byte_ok(e[i]))
      return false;
  }
  return true;
}

// Whether a run of entries holds the end-of-directory mark (an entry whose first byte is 0).
bool holds_end_mark(const uint8_t *entries, size_t size) {
  for (size_t off = 0; off + 32 <= size; off += 32)
    if (entries[off] == 0)
      return true;
  return false;
}

} // namespace

bool fat_dir_cluster_continues(const uint8_t *cluster, size_t size, bool *ends) {
  *ends = false;
  size_t off = 0;
  for (; off + 32 <= size; off += 32) {
    const uint8_t *e = cluster + off;
    if (e[0] == 0) {
      *ends = true;
      break;
    }
    if (!continued_entry_ok(e))
      return false;
  }
  return off > 0;
}

namespace {

// Clusters that the files of a directory being read on past a lost link take, as the entries read
// so far give them (first cluster and size, the data taken as contiguous): start -> end (exclusive).
using data_extents = std::map<uint32_t, uint32_t>;

void note_extents(const fat_volume *v, uint32_t flags, const uint8_t *entries, size_t size, data_extents *extents) {
  for (size_t off = 0; off + 32 <= size; off += 32) {
    const uint8_t *e = entries + off;
    if (e[0] == 0)
      return;
    if (is_long_name(e) || (e[11] & ATTR_VOLUME) || e[0] == '.')
      continue;
    const uint32_t first = entry_cluster(e, flags);
    if (!fat_cluster_in_range(v, first))
      continue;
    const uint64_t count = std::max<uint64_t>(1, ((uint64_t)read_le32(e, 28) + v->cluster_size - 1) / v->cluster_size);
    const uint32_t end = (uint32_t)std::min<uint64_t>((uint64_t)first + count, (uint64_t)v->cluster_count + 2);
    uint32_t &known = (*extents)[first];
    known = std::max(known, end);
  }
}

// The cluster that continues the directory at cluster first past a lost link, searched for from the
// cluster after last. Stepped over: the data of the files listed so far (unread), the first cluster
// of a subdirectory of this one, and a free cluster that holds no directory entries (file data of
// entries not read yet), up to FAT_DIR_MAX_BYTES of those. The search ends, giving 0, at a cluster
// in use (something else has it now), at the start of another directory, or at the end of the
// volume. The cluster found is in *bytes.
uint32_t find_continuation(disk *d, const partition *p, fat_volume *v, uint32_t flags, uint32_t first, uint32_t last,
                           const data_extents &extents,
                           const std::unordered_set<uint32_t> &seen, std::vector<uint8_t> *bytes, bool *ends) {
  uint64_t skipped = 0;
  uint64_t c = (uint64_t)last + 1;
  bytes->resize(v->cluster_size);
  while (fat_cluster_in_range(v, c)) {
    if (get_next_cluster(d, p, v, (uint32_t)c) != 0) {
      log_msg(LOG_INFO, "FAT: cluster %u is in use; the deleted directory ends before it.\n", (unsigned)c);
      return 0;
    }
    auto known = extents.upper_bound((uint32_t)c);
    if ((known != extents.begin() && (--known)->second > c) || seen.count((uint32_t)c) != 0) {
      c++;
      continue;
    }
    if (d->pread(d, bytes->data(), v->cluster_size, fat_cluster_offset(p, v, (uint32_t)c)) != (int)v->cluster_size) {
      log_msg(LOG_ERROR, "FAT: Can't read directory cluster.\n");
      return 0;
    }
    const uint8_t *b = bytes->data();
    if (v->cluster_size >= 64 && b[0] == '.' && b[32] == '.' && b[33] == '.') {
      // A directory starts here: a subdirectory of this one (its ".." names this directory) whose
      // entry is still to come is stepped over; any other directory ends the search.
      if (entry_cluster(b + 32, flags) != first) {
        log_msg(LOG_INFO, "FAT: cluster %u starts another directory; the deleted directory ends before it.\n",
                (unsigned)c);
        return 0;
      }
      c++;
      continue;
    }
    if (fat_dir_cluster_continues(b, v->cluster_size, ends))
      return (uint32_t)c;
    skipped += v->cluster_size;
    if (skipped >= FAT_DIR_MAX_BYTES)
      return 0;
    c++;
  }
  return 0;
}

// Appends to *buffer the clusters of the directory at cluster first whose link from cluster last is
// gone, at most budget of them, until one holds the end of the directory or none is found.
void read_on(disk *d, const partition *p, const dir_context *ctx, fat_volume *v, uint32_t first, uint32_t last,
             uint32_t budget, std::unordered_set<uint32_t> &seen, std::vector<uint8_t> *buffer) {
  data_extents extents;
  note_extents(v, ctx->list_flags, buffer->data(), buffer->size(), &extents);
  std::vector<uint8_t> bytes;
  for (; budget > 0; budget--) {
    bool ends = false;
    const uint32_t next = find_continuation(d, p, v, ctx->list_flags, first, last, extents, seen, &bytes, &ends);
    if (next == 0)
      return;
    log_msg(LOG_INFO, "FAT: cluster %u continues the directory past the lost link after cluster %u.\n", next, last);
    seen.insert(next);
    buffer->insert(buffer->end(), bytes.begin(), bytes.end());
    note_extents(v, ctx->list_flags, bytes.data(), bytes.size(), &extents);
    if (ends)
      return;
    last = next;
  }
}

} // namespace

int fat_list_dir(disk *d, const partition *p, dir_context *ctx, uint32_t cluster, file_list *list) {
  fat_volume *v = static_cast<fat_volume *>(ctx->private_data);
  if (v->sectors_per_cluster == 0) {
    log_msg(LOG_ERROR, "FAT: Can't list files, bad cluster size.\n");
    return -1;
  }
  if (v->bytes_per_sector == 0) {
    log_msg(LOG_ERROR, "FAT: Can't list files, bad sector size.\n");
    return -1;
  }
  bool root32 = false;
  if (cluster == 0) {
    if (v->kind == UP_FAT12 || v->kind == UP_FAT16)
      return fat1x_rootdir(d, p, ctx, list);
    cluster = v->root_cluster;
    if (cluster < 2) {
      log_msg(LOG_ERROR, "FAT32: Can't list files, bad root cluster.\n");
      return -1;
    }
    root32 = true;
  }
  if (get_next_cluster(d, p, v, cluster) == 0)
    log_msg(LOG_WARNING, "FAT: Directory entry is marked as free.\n");

  // A directory holds at most 65,536 entries; a chain that runs on, or comes back to a cluster it
  // has passed, ends the directory there.
  const uint32_t max_clusters = v->cluster_size >= FAT_DIR_MAX_BYTES ? 1 : FAT_DIR_MAX_BYTES / v->cluster_size;
  std::vector<uint8_t> buffer;
  std::unordered_set<uint32_t> seen;
  bool follow = true;
  uint32_t read_count = 0;
  const uint32_t first_cluster = cluster;
  while (!fat_is_eoc(v->kind, cluster) && cluster >= 2 && read_count < max_clusters) {
    if (!fat_cluster_in_range(v, cluster)) {
      log_msg(LOG_WARNING, "FAT: directory cluster %u is out of range.\n", cluster);
      break;
    }
    if (!seen.insert(cluster).second) {
      log_msg(LOG_WARNING, "FAT: directory chain comes back to cluster %u.\n", cluster);
      break;
    }
    const uint64_t pos = fat_cluster_offset(p, v, cluster);
    log_msg(LOG_INFO, "FAT: cluster=%u(0x%x), pos=%lu\n", cluster, cluster, (unsigned long)(pos / v->bytes_per_sector));
    const size_t at = buffer.size();
    buffer.resize(at + v->cluster_size);
    if (d->pread(d, buffer.data() + at, v->cluster_size, pos) != (int)v->cluster_size) {
      log_msg(LOG_ERROR, "FAT: Can't read directory cluster.\n");
      buffer.resize(at);
      break;
    }
    if (read_count == 0 && !root32) {
      const uint8_t *b = buffer.data();
      const bool dots = v->cluster_size >= 64 && b[0] == '.' && b[32] == '.' && b[33] == '.';
      if (!dots) {
        buffer.clear();
        break;
      }
    }
    read_count++;
    if (follow) {
      const uint32_t next = get_next_cluster(d, p, v, cluster);
      if (next == 0) {
        // The link is gone (a deleted directory). Unless this cluster holds the end of the
        // directory, the rest is searched for among the free clusters that follow.
        if (!holds_end_mark(buffer.data() + at, v->cluster_size))
          read_on(d, p, ctx, v, first_cluster, cluster, max_clusters - read_count, seen, &buffer);
        break;
      }
      if (fat_cluster_in_range(v, next) || fat_is_eoc(v->kind, next)) {
        cluster = next;
      } else {
        follow = false;
        cluster++;
      }
    } else {
      cluster++;
    }
  }
  if (read_count == max_clusters && !fat_is_eoc(v->kind, cluster) && cluster >= 2)
    log_msg(LOG_WARNING, "FAT: directory at cluster %u is longer than %u bytes; the rest is not listed.\n",
            first_cluster, FAT_DIR_MAX_BYTES);
  fat_parse_dir_entries(buffer.data(), buffer.size(), ctx->list_flags, v->tz_offset, list, ctx->oem_codepage);
  return 0;
}
