// Listing exFAT directories: reading a directory's clusters and decoding its entry sets, live and
// deleted.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_set>

#include "disk/byte_order.h"
#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/exfat.h"
#include "fs/fat.h"

namespace {

constexpr uint8_t TYPE_IN_USE = 0x80;
constexpr uint8_t TYPE_FILE = 0x05;
constexpr uint8_t TYPE_STREAM = 0x40;
constexpr uint8_t TYPE_NAME = 0x41;
constexpr size_t NAME_UNITS = 512;
constexpr size_t NAME_MAX_BYTES = 1023;

int64_t entry_time(const uint8_t *e, size_t off, int64_t tz_offset) {
  const uint32_t stamp = read_le32(e, off);
  return fat_time_to_unix((uint16_t)(stamp >> 16), (uint16_t)(stamp & 0xFFFF), tz_offset);
}

} // namespace

int exfat_parse_dir_entries(const uint8_t *buffer, size_t length, uint32_t list_flags, int64_t tz_offset,
                            uint32_t cluster_count, file_list *list, exfat_volume *v) {
  file_entry *current = nullptr;
  unsigned expected = 0;
  uint16_t name[NAME_UNITS];
  size_t pos = 0;
  size_t name_length = 0;

  auto finish_name = [&]() {
    if (current != nullptr) {
      const size_t units = pos < name_length ? pos : name_length;
      const std::string text = utf16_to_utf8(name, units, NAME_MAX_BYTES);
      eng_free(current->name);
      current->name = eng_strdup(text.c_str());
    }
    current = nullptr;
    expected = 0;
    pos = 0;
  };

  for (size_t off = 0; off + 32 <= length; off += 32) {
    const uint8_t *e = buffer + off;
    const uint8_t type = e[0];
    if (!(type & TYPE_IN_USE) && !(list_flags & LIST_FLAG_DELETED))
      continue;
    if ((type & 0x7F) == TYPE_FILE) {
      if (expected > 0)
        finish_name(); // the previous set was cut off: it keeps what it gathered
      const unsigned secondary = e[1];
      if (secondary < 2 || off + 64 > length)
        continue;
      const uint8_t *s = e + 32;
      if ((s[0] & 0x7F) != TYPE_STREAM)
        continue;
      const uint32_t first_cluster = read_le32(s, 20);
      if (first_cluster == 0 || (uint64_t)first_cluster > (uint64_t)cluster_count + 1)
        continue;
      const uint16_t attr = read_le16(e, 4);
      file_entry *fe = new_file_entry();
      fe->name = eng_strdup("");
      fe->inode = first_cluster;
      fe->size = read_le64(s, 24);
      fe->mode = ((attr & 0x01) ? 0555 : 0755) | ((attr & 0x10) ? 0x4000 : 0x8000);
      fe->atime = entry_time(e, 16, tz_offset);
      fe->mtime = entry_time(e, 12, tz_offset);
      fe->ctime = entry_time(e, 8, tz_offset);
      fe->entry_status = (type & TYPE_IN_USE) ? 0 : FILE_STATUS_DELETED;
      file_list_append(list, fe);
      if (v != nullptr) {
        const exfat_stream_info info = {fe->size, s[1], (type & TYPE_IN_USE) == 0};
        auto it = v->streams.find(first_cluster);
        // A live set wins over a deleted one that named the same cluster earlier.
        if (it == v->streams.end())
          v->streams.emplace(first_cluster, info);
        else if (!(it->second.deleted == false && info.deleted))
          it->second = info;
      }
      current = fe;
      name_length = s[3];
      pos = 0;
      expected = secondary - 1;
      off += 32; // past the stream extension
      continue;
    }
    if (expected == 0 || current == nullptr)
      continue;
    if ((type & 0x7F) == TYPE_NAME) {
      for (unsigned i = 0; i < 15; i++) {
        const uint16_t c = read_le16(e, 2 + 2 * i);
        if (c == 0)
          break;
        if (pos < NAME_UNITS)
          name[pos++] = c;
      }
    }
    if (--expected == 0)
      finish_name();
  }
  if (expected > 0)
    finish_name();
  return 0;
}

bool exfat_dir_cluster_continues(const uint8_t *cluster, size_t size, bool *ends) {
  *ends = false;
  size_t off = 0;
  for (; off + 32 <= size; off += 32) {
    const uint8_t *e = cluster + off;
    if (e[0] == 0) {
      *ends = true;
      break;
    }
    switch (e[0] & 0x7F) {
    case TYPE_FILE:
      if (e[1] < 2 || e[1] > 18)
        return false;
      break;
    case TYPE_STREAM:
      if (e[3] == 0 || (e[1] & ~0x03) != 0)
        return false;
      break;
    case TYPE_NAME:
      if (e[1] != 0)
        return false;
      break;
    case 0x60: // vendor extension and vendor allocation
    case 0x61:
      break;
    default:
      return false;
    }
  }
  return off > 0;
}

namespace {

// Clusters taken by the files of the entry sets read so far (first cluster and length, taken as
// contiguous): start -> end (exclusive).
using data_extents = std::map<uint32_t, uint32_t>;

void note_extents(const exfat_volume *v, const uint8_t *entries, size_t size, data_extents *extents) {
  for (size_t off = 0; off + 32 <= size; off += 32) {
    const uint8_t *e = entries + off;
    if (e[0] == 0)
      return;
    if ((e[0] & 0x7F) != TYPE_STREAM)
      continue;
    const uint32_t first = read_le32(e, 20);
    if (!exfat_cluster_in_range(v, first))
      continue;
    const uint64_t count = std::max<uint64_t>(1, (read_le64(e, 24) + v->cluster_size - 1) / v->cluster_size);
    const uint32_t end = (uint32_t)std::min<uint64_t>((uint64_t)first + count, (uint64_t)v->cluster_count + 2);
    uint32_t &known = (*extents)[first];
    known = std::max(known, end);
  }
}

// The cluster that continues a directory past a lost link, searched for from the cluster after
// last. Stepped over: clusters of the files listed so far (unread), and free clusters that hold no
// directory entries (file data of sets not read yet), up to EXFAT_SKIP_MAX_BYTES of those. The
// search ends, giving 0, at a cluster the bitmap marks as used (something else has it now) or at
// the end of the volume. The cluster found is in *bytes.
constexpr uint64_t EXFAT_SKIP_MAX_BYTES = 2u << 20;

uint32_t find_continuation(disk *d, const partition *p, exfat_volume *v, uint32_t last, const data_extents &extents,
                           const std::unordered_set<uint32_t> &seen, std::vector<uint8_t> *bytes, bool *ends) {
  uint64_t skipped = 0;
  uint64_t c = (uint64_t)last + 1;
  bytes->resize(v->cluster_size);
  while (exfat_cluster_in_range(v, c)) {
    if (exfat_cluster_used(d, p, v, (uint32_t)c) != 0) {
      log_msg(LOG_INFO, "exFAT: cluster %u is in use; the deleted directory ends before it.\n", (unsigned)c);
      return 0;
    }
    auto known = extents.upper_bound((uint32_t)c);
    if ((known != extents.begin() && (--known)->second > c) || seen.count((uint32_t)c) != 0) {
      c++;
      continue;
    }
    if (d->pread(d, bytes->data(), v->cluster_size, exfat_cluster_offset(p, v, (uint32_t)c)) != (int)v->cluster_size) {
      log_msg(LOG_ERROR, "exFAT: Can't read directory cluster.\n");
      return 0;
    }
    if (exfat_dir_cluster_continues(bytes->data(), v->cluster_size, ends))
      return (uint32_t)c;
    skipped += v->cluster_size;
    if (skipped >= EXFAT_SKIP_MAX_BYTES)
      return 0;
    c++;
  }
  return 0;
}

bool holds_end_mark(const uint8_t *entries, size_t size) {
  for (size_t off = 0; off + 32 <= size; off += 32)
    if (entries[off] == 0)
      return true;
  return false;
}

} // namespace

int exfat_list_dir(disk *d, const partition *p, dir_context *ctx, uint32_t cluster, file_list *list) {
  exfat_volume *v = static_cast<exfat_volume *>(ctx->private_data);
  if (cluster < 2)
    cluster = v->root_cluster;
  if (cluster == 0xFFFFFFFF)
    return 0;
  // A directory without a FAT chain is contiguous; its entry set gave its length.
  bool contiguous = false;
  bool deleted = false;
  uint64_t contiguous_clusters = 0;
  const auto known = v->streams.find(cluster);
  if (known != v->streams.end()) {
    deleted = known->second.deleted;
    if (known->second.flags & EXFAT_FLAG_NO_FAT_CHAIN) {
      contiguous = true;
      contiguous_clusters = (known->second.data_length + v->cluster_size - 1) / v->cluster_size;
      if (contiguous_clusters == 0)
        contiguous_clusters = 1;
    }
  }
  const uint64_t max_clusters = v->cluster_size >= EXFAT_DIR_MAX_BYTES ? 1 : EXFAT_DIR_MAX_BYTES / v->cluster_size;
  std::vector<uint8_t> buffer;
  std::unordered_set<uint32_t> seen;
  bool follow = true;
  bool lost_link = false;
  uint64_t read_count = 0;
  const uint32_t first_cluster = cluster;
  while (cluster >= 2 && read_count < max_clusters) {
    if (!exfat_cluster_in_range(v, cluster)) {
      log_msg(LOG_WARNING, "exFAT: directory cluster %u is out of range.\n", cluster);
      break;
    }
    if (!seen.insert(cluster).second) {
      log_msg(LOG_WARNING, "exFAT: directory chain comes back to cluster %u.\n", cluster);
      break;
    }
    // A deleted directory's later clusters that are in use belong to something else now.
    if (deleted && read_count > 0 && exfat_cluster_used(d, p, v, cluster) == 1) {
      log_msg(LOG_INFO, "exFAT: cluster %u is in use; the deleted directory ends before it.\n", cluster);
      break;
    }
    const size_t at = buffer.size();
    buffer.resize(at + v->cluster_size);
    if (d->pread(d, buffer.data() + at, v->cluster_size, exfat_cluster_offset(p, v, cluster)) != (int)v->cluster_size) {
      log_msg(LOG_ERROR, "exFAT: Can't read directory cluster.\n");
      buffer.resize(at);
      break;
    }
    read_count++;
    if (contiguous) {
      if (read_count >= contiguous_clusters)
        break;
      cluster++;
    } else if (follow) {
      const uint32_t next = exfat_get_next_cluster(d, p, v, cluster);
      if (exfat_cluster_in_range(v, next)) {
        cluster = next;
      } else if (next == 0xFFFFFFFF) {
        break;
      } else if (next == 0) {
        // The link is gone (a deleted directory): unless this cluster holds the end of the
        // directory, the rest is searched for among the free clusters that follow.
        lost_link = !holds_end_mark(buffer.data() + at, v->cluster_size);
        break;
      } else {
        follow = false;
        cluster++;
      }
    } else {
      cluster++;
    }
  }
  if (lost_link) {
    data_extents extents;
    note_extents(v, buffer.data(), buffer.size(), &extents);
    std::vector<uint8_t> bytes;
    for (; read_count < max_clusters; read_count++) {
      bool ends = false;
      const uint32_t next = find_continuation(d, p, v, cluster, extents, seen, &bytes, &ends);
      if (next == 0)
        break;
      log_msg(LOG_INFO, "exFAT: cluster %u continues the directory past the lost link after cluster %u.\n", next,
              cluster);
      seen.insert(next);
      buffer.insert(buffer.end(), bytes.begin(), bytes.end());
      note_extents(v, bytes.data(), bytes.size(), &extents);
      if (ends)
        break;
      cluster = next;
    }
  }
  if (read_count == max_clusters)
    log_msg(LOG_WARNING, "exFAT: directory at cluster %u is longer than %llu bytes; the rest is not listed.\n",
            first_cluster, (unsigned long long)EXFAT_DIR_MAX_BYTES);
  exfat_parse_dir_entries(buffer.data(), buffer.size(), ctx->list_flags, v->tz_offset, v->cluster_count, list, v);
  return 0;
}
