// Listing exFAT directories: reading a directory's clusters and decoding its entry sets, live and
// deleted.
#include <cstring>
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

int exfat_list_dir(disk *d, const partition *p, dir_context *ctx, uint32_t cluster, file_list *list) {
  exfat_volume *v = static_cast<exfat_volume *>(ctx->private_data);
  if (cluster < 2)
    cluster = v->root_cluster;
  if (cluster == 0xFFFFFFFF)
    return 0;
  // A directory without a FAT chain is contiguous; its entry set gave its length.
  bool contiguous = false;
  uint64_t contiguous_clusters = 0;
  const auto known = v->streams.find(cluster);
  if (known != v->streams.end() && (known->second.flags & EXFAT_FLAG_NO_FAT_CHAIN)) {
    contiguous = true;
    contiguous_clusters = (known->second.data_length + v->cluster_size - 1) / v->cluster_size;
    if (contiguous_clusters == 0)
      contiguous_clusters = 1;
  }
  const uint64_t max_clusters = v->cluster_size >= EXFAT_DIR_MAX_BYTES ? 1 : EXFAT_DIR_MAX_BYTES / v->cluster_size;
  std::vector<uint8_t> buffer;
  std::unordered_set<uint32_t> seen;
  bool follow = true;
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
      } else if (next == 0xFFFFFFFF || next == 0) {
        break;
      } else {
        follow = false;
        cluster++;
      }
    } else {
      cluster++;
    }
  }
  if (read_count == max_clusters)
    log_msg(LOG_WARNING, "exFAT: directory at cluster %u is longer than %llu bytes; the rest is not listed.\n",
            first_cluster, (unsigned long long)EXFAT_DIR_MAX_BYTES);
  exfat_parse_dir_entries(buffer.data(), buffer.size(), ctx->list_flags, v->tz_offset, v->cluster_count, list, v);
  return 0;
}
