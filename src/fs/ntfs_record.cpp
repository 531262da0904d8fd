// The record view of one MFT record: its names with their rebuilt parent paths, its data streams
// and how much of their data the cluster bitmap still marks free.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <map>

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

// The largest attribute list there is; a longer one is garbage.
constexpr uint64_t MAX_ATTR_LIST_BYTES = 256 * 1024;

// The value of an attribute list: resident, or read cluster by cluster from its own runs (which
// always sit in the base record). False when it cannot be read or is out of bounds.
bool attribute_list_value(const ntfs_record_view *view, const ntfs_attr_header &a, const ntfs_record_source *src,
                          std::vector<uint8_t> *out) {
  out->clear();
  if (!a.non_resident) {
    const uint8_t *v = ntfs_attr_value(view->mft.data(), a);
    out->assign(v, v + a.value_length);
    return true;
  }
  if (src->read_clusters == nullptr || a.data_size > MAX_ATTR_LIST_BYTES || src->cluster_size_bits > 31)
    return false;
  std::vector<ntfs_run> runs;
  if (a.lowest_vcn != 0 || !ntfs_decode_runs(view->mft.data(), a, &runs))
    return false;
  const uint64_t cluster_size = 1ULL << src->cluster_size_bits;
  std::vector<uint8_t> cluster(cluster_size);
  for (const ntfs_run &r : runs) {
    for (int64_t c = 0; c < r.length && out->size() < a.data_size; c++) {
      if (r.lcn == NTFS_LCN_HOLE)
        std::fill(cluster.begin(), cluster.end(), 0);
      else if ((uint64_t)r.lcn + (uint64_t)c >= src->nr_clusters ||
               src->read_clusters(src->opaque, (uint64_t)(r.lcn + c), 1, cluster.data()) != 0)
        return false;
      const uint64_t n = std::min<uint64_t>(cluster_size, a.data_size - out->size());
      out->insert(out->end(), cluster.begin(), cluster.begin() + (ptrdiff_t)n);
    }
  }
  return out->size() == a.data_size;
}

// Same type, same name and, for an extent of a non-resident attribute, same first VCN.
bool matches(const uint8_t *record, const ntfs_attr_header &a, const ntfs_attr_list_entry &e) {
  if (a.type != e.type || a.name_length != e.name_length)
    return false;
  if (a.name_length != 0 && memcmp(record + a.offset + a.name_offset, e.name, 2u * a.name_length) != 0)
    return false;
  return (a.non_resident ? a.lowest_vcn : 0) == e.lowest_vcn;
}

// Fills view->attrs from the record's attribute list: each listed file name and data attribute,
// found in the base record or in the extension record the list names. An extension record is read
// once and used only when it is a record that points back to this base record. False (nothing
// filled) when the list cannot be read.
bool follow_attribute_list(ntfs_record_view *view, const std::vector<ntfs_attr_header> &base_attrs,
                           const ntfs_attr_header &list_attr, const ntfs_record_source *src) {
  std::vector<uint8_t> list;
  std::vector<ntfs_attr_list_entry> entries;
  if (!attribute_list_value(view, list_attr, src, &list) ||
      !ntfs_parse_attribute_list(list.data(), list.size(), &entries)) {
    log_msg(LOG_VERBOSE, "Couldn't read the attribute list of MFT Record %lld.\n", (long long)view->inode);
    return false;
  }
  struct extension {
    const uint8_t *record; // null: refused
    std::vector<ntfs_attr_header> attrs;
  };
  std::map<uint64_t, extension> loaded;
  for (const ntfs_attr_list_entry &e : entries) {
    if (e.type != NTFS_ATTR_FILE_NAME && e.type != NTFS_ATTR_DATA)
      continue;
    const uint8_t *record = view->mft.data();
    const std::vector<ntfs_attr_header> *attrs = &base_attrs;
    if (e.record != view->inode) {
      auto [it, fresh] = loaded.try_emplace(e.record);
      extension &x = it->second;
      if (fresh) {
        std::vector<uint8_t> bytes(src->record_size);
        x.record = nullptr;
        if (src->read_record(src->opaque, e.record, bytes.data()) != 0 ||
            !ntfs_record_attributes(bytes.data(), bytes.size(), &x.attrs) ||
            ntfs_record_base(bytes.data(), bytes.size()) != view->inode) {
          log_msg(LOG_VERBOSE, "MFT Record %lld is not an extension of MFT Record %lld.\n", (long long)e.record,
                  (long long)view->inode);
          x.attrs.clear();
        } else {
          view->extensions.push_back(std::move(bytes));
          x.record = view->extensions.back().data();
        }
      }
      if (x.record == nullptr)
        continue;
      record = x.record;
      attrs = &x.attrs;
    }
    for (const ntfs_attr_header &a : *attrs) {
      if (matches(record, a, e)) {
        view->attrs.push_back({record, a});
        break;
      }
    }
  }
  return true;
}

// The file's attributes: through the attribute list of a base record when it has a readable one,
// else the record's own.
void locate_attributes(ntfs_record_view *view, const std::vector<ntfs_attr_header> &base_attrs,
                       const ntfs_record_source *src) {
  view->attrs.clear();
  view->extensions.clear();
  const ntfs_attr_header *list = find_attr(base_attrs, NTFS_ATTR_ATTRIBUTE_LIST);
  if (list != nullptr && view->base_record == 0 && follow_attribute_list(view, base_attrs, *list, src)) {
    view->list_followed = true;
    return;
  }
  view->attrs.clear();
  view->extensions.clear();
  for (const ntfs_attr_header &a : base_attrs)
    view->attrs.push_back({view->mft.data(), a});
  view->list_followed = false;
}

// One data stream of a file whose attribute is spread over several records: the pieces, in list
// order, are put in VCN order and their runs joined, with unmapped elements for what no readable
// piece covers. The sizes and flags come from the first piece. False when there is no first piece.
bool join_extents(std::vector<const ntfs_located_attr *> pieces, unsigned cluster_size_bits, ntfs_stream_view *s) {
  std::stable_sort(pieces.begin(), pieces.end(), [](const ntfs_located_attr *x, const ntfs_located_attr *y) {
    return x->h.lowest_vcn < y->h.lowest_vcn;
  });
  const ntfs_attr_header &first = pieces[0]->h;
  if (first.lowest_vcn != 0 || cluster_size_bits > 31)
    return false;
  s->size_alloc = first.allocated_size;
  s->size_data = first.data_size;
  s->size_init = first.initialized_size;
  const uint64_t clusters = (first.allocated_size >> cluster_size_bits) +
                            ((first.allocated_size & ((1ULL << cluster_size_bits) - 1)) != 0);
  if (clusters > (uint64_t)INT64_MAX)
    return false;
  s->runlist.clear();
  int64_t vcn = 0;
  bool any = false;
  std::vector<ntfs_run> runs;
  for (const ntfs_located_attr *p : pieces) {
    // A piece that overlaps what is joined already, or reaches past the allocation, is garbage.
    if (p->h.lowest_vcn < vcn || !ntfs_decode_runs(p->record, p->h, &runs) ||
        (!runs.empty() && runs.back().vcn + runs.back().length > (int64_t)clusters)) {
      log_msg(LOG_GEOMETRY, "Couldn't decompress the data runs at VCN %lld.\n", (long long)p->h.lowest_vcn);
      continue;
    }
    any = true;
    if (runs.empty())
      continue;
    if (p->h.lowest_vcn > vcn)
      s->runlist.push_back({vcn, NTFS_LCN_NOT_MAPPED, p->h.lowest_vcn - vcn});
    s->runlist.insert(s->runlist.end(), runs.begin(), runs.end());
    vcn = runs.back().vcn + runs.back().length;
  }
  if (!any) {
    s->runlist.clear();
    return false;
  }
  if (vcn < (int64_t)clusters)
    s->runlist.push_back({vcn, NTFS_LCN_NOT_MAPPED, (int64_t)clusters - vcn});
  s->size_vcn = (uint64_t)vcn;
  return true;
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
  view->base_record = ntfs_record_base(view->mft.data(), view->mft.size());
  locate_attributes(view.get(), attrs, src);
  if (get_filenames(view.get(), src) < 0)
    log_msg(LOG_ERROR, "ERROR: Couldn't get filenames.\n");
  if (get_data(view.get(), src) < 0)
    log_msg(LOG_ERROR, "ERROR: Couldn't get data streams.\n");
  return view;
}

int get_filenames(ntfs_record_view *view, const ntfs_record_source *src) {
  view->names.clear();
  view->chosen = nullptr;
  for (const ntfs_located_attr &la : view->attrs) {
    ntfs_name_view n{};
    if (la.h.type != NTFS_ATTR_FILE_NAME || !parse_file_name(la.record, la.h, &n))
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

namespace {

// The name, flags and sizes of one data attribute; a resident one's value too.
ntfs_stream_view stream_of(const ntfs_located_attr &la) {
  const ntfs_attr_header &a = la.h;
  ntfs_stream_view s{};
  s.named = a.name_length != 0;
  s.name_ok = true;
  if (s.named && !ntfs_name_to_utf8(la.record + a.offset + a.name_offset, a.name_length, &s.name)) {
    log_msg(LOG_ERROR, "ERROR: Cannot translate name into current locale.\n");
    s.name_ok = false;
  }
  s.resident = !a.non_resident;
  s.compressed = (a.flags & NTFS_ATTR_FLAG_COMPRESSED) != 0;
  s.encrypted = (a.flags & NTFS_ATTR_FLAG_ENCRYPTED) != 0;
  if (s.resident) {
    s.value = ntfs_attr_value(la.record, a);
    s.value_length = a.value_length;
    s.size_alloc = s.size_data = s.size_init = a.value_length;
  } else {
    s.size_alloc = a.allocated_size;
    s.size_data = a.data_size;
    s.size_init = a.initialized_size;
    s.size_vcn = (uint64_t)a.highest_vcn + 1;
  }
  return s;
}

bool same_name(const ntfs_located_attr &x, const ntfs_located_attr &y) {
  return x.h.name_length == y.h.name_length &&
         memcmp(x.record + x.h.offset + x.h.name_offset, y.record + y.h.offset + y.h.name_offset,
                2u * x.h.name_length) == 0;
}

} // namespace

int get_data(ntfs_record_view *view, const ntfs_record_source *src) {
  view->streams.clear();
  std::vector<bool> taken(view->attrs.size(), false);
  for (size_t i = 0; i < view->attrs.size(); i++) {
    const ntfs_located_attr &la = view->attrs[i];
    if (la.h.type != NTFS_ATTR_DATA || taken[i])
      continue;
    ntfs_stream_view s = stream_of(la);
    if (!s.resident && view->list_followed) {
      // Every extent of this stream that the list names, wherever it is stored.
      std::vector<const ntfs_located_attr *> pieces;
      for (size_t j = i; j < view->attrs.size(); j++) {
        const ntfs_located_attr &other = view->attrs[j];
        if (other.h.type == NTFS_ATTR_DATA && other.h.non_resident && !taken[j] && same_name(la, other)) {
          pieces.push_back(&other);
          taken[j] = true;
        }
      }
      s.has_runlist = join_extents(pieces, src->cluster_size_bits, &s);
    } else if (!s.resident) {
      s.has_runlist = ntfs_decode_runlist(la.record, la.h, src->cluster_size_bits, &s.runlist);
    }
    if (!s.resident && !s.has_runlist) {
      log_msg(LOG_GEOMETRY, "Couldn't decompress the data runs.\n");
      s.runlist.clear();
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
