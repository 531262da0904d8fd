// The record view of one MFT record: its names with their rebuilt parent paths, its data streams
// and how much of their data the cluster bitmap still marks free.
#include <algorithm>
#include <cinttypes>
#include <cstring>

#include "disk/byte_order.h"
#include "disk/engine_log.h"
#include "fs/ntfs_record.h"

namespace {

constexpr uint32_t FILE_NAME_HEADER = 0x42; // the name's 16-bit units follow
// A parent chain longer than this is a loop of garbage records; real paths stop far sooner.
constexpr unsigned MAX_PARENT_DEPTH = 256;

const ntfs_attr_header *find_attr(const std::vector<ntfs_attr_header> &attrs, uint32_t type) {
  for (const ntfs_attr_header &a : attrs)
    if (a.type == type)
      return &a;
  return nullptr;
}

// The file name value of a resident $FILE_NAME attribute; false when it does not fit.
bool parse_file_name(const uint8_t *record, const ntfs_attr_header &a, ntfs_name_view *n) {
  const uint8_t *v = ntfs_attr_value(record, a);
  if (v == nullptr || a.value_length < FILE_NAME_HEADER)
    return false;
  const unsigned len = v[0x40];
  if (FILE_NAME_HEADER + 2u * len > a.value_length)
    return false;
  n->parent_mref = read_le64(v, 0x00) & NTFS_MREF_MASK;
  n->creation_time = read_le64(v, 0x08);
  n->date_c = ntfs_time_to_unix(n->creation_time);
  n->date_a = ntfs_time_to_unix(read_le64(v, 0x10));
  n->date_m = ntfs_time_to_unix(read_le64(v, 0x18));
  n->date_r = ntfs_time_to_unix(read_le64(v, 0x20));
  n->allocated_size = read_le64(v, 0x28);
  n->data_size = read_le64(v, 0x30);
  n->flags = read_le32(v, 0x38);
  n->uname_len = len;
  n->name_type = v[0x41];
  n->uname = v + FILE_NAME_HEADER;
  return true;
}

// The name a directory record gives itself on the way up from a child name: its first file name
// when that has the child's name type, else the first later one with that type, else the one of the
// lowest type. Null when the record is not a directory, has no usable name, or was created after
// the child (the directory record was reused by a newer directory).
bool pick_parent_name(const uint8_t *record, size_t size, const ntfs_name_view *child, ntfs_name_view *picked) {
  if ((ntfs_record_flags(record, size) & NTFS_RECORD_IS_DIRECTORY) == 0)
    return false;
  std::vector<ntfs_attr_header> attrs;
  ntfs_record_attributes(record, size, &attrs);
  std::vector<ntfs_name_view> names;
  for (const ntfs_attr_header &a : attrs) {
    ntfs_name_view n{};
    if (a.type == NTFS_ATTR_FILE_NAME && parse_file_name(record, a, &n))
      names.push_back(n);
  }
  if (names.empty())
    return false;
  // Times compared as stored: a directory made in the same second as the file is still seen.
  if (names[0].creation_time > child->creation_time)
    return false;
  const ntfs_name_view *best = &names[0];
  if (names[0].name_type != child->name_type) {
    const ntfs_name_view *same = nullptr;
    for (size_t i = 1; i < names.size() && same == nullptr; i++)
      if (names[i].name_type == child->name_type)
        same = &names[i];
    if (same != nullptr) {
      best = same;
    } else {
      for (const ntfs_name_view &n : names)
        if (n.name_type < best->name_type)
          best = &n;
    }
  }
  *picked = *best;
  return true;
}

void log_attributes(const std::vector<ntfs_attr_header> &attrs) {
  log_msg(LOG_GEOMETRY, "Attributes present: %s %s %s.\n",
          find_attr(attrs, NTFS_ATTR_STANDARD_INFORMATION) ? "0x10" : "",
          find_attr(attrs, NTFS_ATTR_ATTRIBUTE_LIST) ? "0x20" : "", find_attr(attrs, NTFS_ATTR_INDEX_ROOT) ? "0x90" : "");
}

// Free and in-use clusters of one run list, as the bitmap marks them.
void count_clusters(const ntfs_stream_view &s, const ntfs_record_source *src, uint64_t *free_clusters,
                    uint64_t *in_use) {
  size_t i = 0;
  if (s.runlist[0].lcn == NTFS_LCN_NOT_MAPPED) {
    log_msg(LOG_GEOMETRY, "Missing segment at beginning, %lld clusters\n", (long long)s.runlist[0].length);
    *in_use += (uint64_t)s.runlist[0].length;
    i = 1;
  }
  for (; i < s.runlist.size(); i++) {
    const ntfs_run &r = s.runlist[i];
    if (r.lcn == NTFS_LCN_NOT_MAPPED) {
      log_msg(LOG_GEOMETRY, "Missing segment at end, %lld clusters\n", (long long)r.length);
      *in_use += (uint64_t)r.length;
    } else if (r.lcn == NTFS_LCN_HOLE) {
      *free_clusters += (uint64_t)r.length;
    } else {
      // Clusters past the end of the volume cannot hold the file's data any more.
      uint64_t inside = 0;
      if ((uint64_t)r.lcn < src->nr_clusters)
        inside = std::min<uint64_t>((uint64_t)r.length, src->nr_clusters - (uint64_t)r.lcn);
      *in_use += (uint64_t)r.length - inside;
      for (uint64_t c = 0; c < inside; c++) {
        if (src->cluster_in_use(src->opaque, (uint64_t)r.lcn + c) != 0)
          (*in_use)++;
        else
          (*free_clusters)++;
      }
    }
  }
}

} // namespace

std::unique_ptr<ntfs_record_view> read_record(const ntfs_record_source *src, uint64_t record) {
  auto view = std::make_unique<ntfs_record_view>();
  view->inode = record;
  view->mft.assign(src->record_size, 0);
  if (src->read_record(src->opaque, record, view->mft.data()) != 0) {
    log_msg(LOG_ERROR, "ERROR: Couldn't read MFT Record %lld.\n", (long long)record);
    return nullptr;
  }
  std::vector<ntfs_attr_header> attrs;
  ntfs_record_attributes(view->mft.data(), view->mft.size(), &attrs);
  log_attributes(attrs);
  const ntfs_attr_header *si = find_attr(attrs, NTFS_ATTR_STANDARD_INFORMATION);
  const uint8_t *si_value = si != nullptr ? ntfs_attr_value(view->mft.data(), *si) : nullptr;
  if (si_value != nullptr && si->value_length >= 0x10)
    view->date = ntfs_time_to_unix(read_le64(si_value, 0x08));
  view->has_attr_list = find_attr(attrs, NTFS_ATTR_ATTRIBUTE_LIST) != nullptr || si == nullptr;
  view->is_dir = find_attr(attrs, NTFS_ATTR_INDEX_ROOT) != nullptr;
  if (get_filenames(view.get(), src) < 0)
    log_msg(LOG_ERROR, "ERROR: Couldn't get filenames.\n");
  if (get_data(view.get(), src) < 0)
    log_msg(LOG_ERROR, "ERROR: Couldn't get data streams.\n");
  return view;
}

int get_filenames(ntfs_record_view *view, const ntfs_record_source *src) {
  std::vector<ntfs_attr_header> attrs;
  ntfs_record_attributes(view->mft.data(), view->mft.size(), &attrs);
  view->names.clear();
  view->chosen = nullptr;
  for (const ntfs_attr_header &a : attrs) {
    ntfs_name_view n{};
    if (a.type != NTFS_ATTR_FILE_NAME || !parse_file_name(view->mft.data(), a, &n))
      continue;
    if (!ntfs_name_to_utf8(n.uname, n.uname_len, &n.name))
      log_msg(LOG_ERROR, "ERROR: Couldn't translate filename to current locale. name->uname : %s \n", "");
    get_parent_name(&n, src);
    view->names.push_back(std::move(n));
  }
  // The lowest name type wins, the first one on a tie: POSIX, Win32, DOS, Win32 and DOS.
  unsigned best = 4;
  for (const ntfs_name_view &n : view->names) {
    if (n.name_type < best) {
      best = n.name_type;
      view->chosen = &n;
    }
  }
  log_msg(LOG_GEOMETRY, "File has %d names.\n", (int)view->names.size());
  return (int)view->names.size();
}

void get_parent_name(ntfs_name_view *name, const ntfs_record_source *src) {
  name->has_parent_name = false;
  name->parent_name.clear();
  std::vector<uint8_t> record(src->record_size);
  uint64_t current = name->parent_mref;
  for (unsigned depth = 0;; depth++) {
    if (depth == MAX_PARENT_DEPTH) {
      // The chain loops: keep what was climbed as a path that does not reach the root.
      log_msg(LOG_ERROR, "ERROR: Parent directories of MFT Record %lld loop.\n", (long long)name->parent_mref);
      break;
    }
    if (src->read_record(src->opaque, current, record.data()) != 0) {
      log_msg(LOG_ERROR, "ERROR: Couldn't read MFT Record %lld.\n", (long long)current);
      break;
    }
    ntfs_name_view picked{};
    if (!pick_parent_name(record.data(), record.size(), name, &picked))
      break;
    std::string text;
    if (!ntfs_name_to_utf8(picked.uname, picked.uname_len, &text)) {
      log_msg(LOG_ERROR, "ERROR: Couldn't translate filename to current locale.\n");
      break;
    }
    if (current == NTFS_ROOT_RECORD && text == ".") {
      name->parent_name = name->has_parent_name ? "/" + name->parent_name : std::string();
      name->has_parent_name = true;
      break;
    }
    name->parent_name = name->has_parent_name ? text + "/" + name->parent_name : text;
    name->has_parent_name = true;
    if (picked.parent_mref == current)
      break;
    current = picked.parent_mref;
  }
}

int get_data(ntfs_record_view *view, const ntfs_record_source *src) {
  std::vector<ntfs_attr_header> attrs;
  ntfs_record_attributes(view->mft.data(), view->mft.size(), &attrs);
  view->streams.clear();
  for (const ntfs_attr_header &a : attrs) {
    if (a.type != NTFS_ATTR_DATA)
      continue;
    ntfs_stream_view s{};
    s.named = a.name_length != 0;
    s.name_ok = true;
    if (s.named && !ntfs_name_to_utf8(view->mft.data() + a.offset + a.name_offset, a.name_length, &s.name)) {
      log_msg(LOG_ERROR, "ERROR: Cannot translate name into current locale.\n");
      s.name_ok = false;
    }
    s.resident = !a.non_resident;
    s.compressed = (a.flags & NTFS_ATTR_FLAG_COMPRESSED) != 0;
    s.encrypted = (a.flags & NTFS_ATTR_FLAG_ENCRYPTED) != 0;
    if (s.resident) {
      s.value = ntfs_attr_value(view->mft.data(), a);
      s.value_length = a.value_length;
      s.size_alloc = s.size_data = s.size_init = a.value_length;
    } else {
      s.size_alloc = a.allocated_size;
      s.size_data = a.data_size;
      s.size_init = a.initialized_size;
      s.size_vcn = (uint64_t)a.highest_vcn + 1;
      s.has_runlist = ntfs_decode_runlist(view->mft.data(), a, src->cluster_size_bits, &s.runlist);
      if (!s.has_runlist) {
        log_msg(LOG_GEOMETRY, "Couldn't decompress the data runs.\n");
        s.runlist.clear();
      }
    }
    view->streams.push_back(std::move(s));
  }
  log_msg(LOG_GEOMETRY, "File has %d data streams.\n", (int)view->streams.size());
  return (int)view->streams.size();
}

int recoverable_percentage(ntfs_record_view *view, const ntfs_record_source *src) {
  if (view->is_dir || view->streams.empty())
    return 0;
  int best = 0;
  for (ntfs_stream_view &s : view->streams) {
    s.percent = 0;
    if (s.encrypted) {
      log_msg(LOG_GEOMETRY, "File is encrypted, recovery is impossible.\n");
      continue;
    }
    if (s.compressed) {
      log_msg(LOG_GEOMETRY, "File is compressed, recovery not yet implemented.\n");
      continue;
    }
    if (s.resident) {
      s.percent = 100;
    } else if (!s.has_runlist) {
      log_msg(LOG_GEOMETRY, "File has no runlist, hence no data.\n");
    } else if (s.runlist.empty()) {
      log_msg(LOG_GEOMETRY, "File has an empty runlist, hence no data.\n");
    } else {
      uint64_t free_clusters = 0;
      uint64_t in_use = 0;
      count_clusters(s, src, &free_clusters, &in_use);
      const unsigned __int128 total = (unsigned __int128)free_clusters + in_use;
      if (total == 0)
        log_msg(LOG_ERROR, "ERROR: Unexpected error whilst calculating percentage for inode %lld\n",
                (long long)view->inode);
      else
        s.percent = (int)((unsigned __int128)free_clusters * 100 / total);
    }
    best = std::max(best, s.percent);
  }
  return best;
}

std::string record_file_name(const ntfs_record_view *view) {
  if (view->chosen != nullptr && !view->chosen->name.empty())
    return view->chosen->name;
  char text[32];
  snprintf(text, sizeof text, "inode_%" PRIu64, view->inode);
  return text;
}

std::string record_entry_name(const ntfs_record_view *view, const ntfs_stream_view *stream) {
  std::string name;
  if (view->chosen != nullptr && view->chosen->has_parent_name)
    name = view->chosen->parent_name + "/";
  name += record_file_name(view);
  if (stream != nullptr && stream->named)
    name += ":" + stream->name;
  return name;
}
