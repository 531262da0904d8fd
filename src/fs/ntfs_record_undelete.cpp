// The record copies: a file's data streams read through its MFT record, for live and deleted files
// alike. Resident values are copied as they are; non-resident streams cluster by cluster from their
// run list, with zeros for the parts the record does not map and for holes, to exactly their data
// size. Bytes past the initialized size read as zeros, as the file system itself returns them.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cinttypes>
#include <cstring>
#include <string>
#include <vector>

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/export_path.h"
#include "fs/ntfs_private.h"

namespace {

constexpr size_t PATH_MAX_BYTES = 1024;

// Where the bytes of one stream go: a file, or a caller's buffer.
struct stream_sink {
  FILE *file;            // the file being written, or null for the buffer
  uint8_t *buffer;
  uint64_t buffer_size;
  uint64_t position;     // bytes produced so far
  uint64_t pending_zeros; // file: zeros not written yet (the file is extended when data follows)
  int error;              // file: errno of the first failed write or seek, 0 when none
};

bool failed(stream_sink *s) {
  if (s->error == 0)
    s->error = errno != 0 ? errno : EIO;
  return false;
}

// Puts count bytes (zeros when data is null); false on a write error.
bool put(stream_sink *s, const uint8_t *data, uint64_t count) {
  if (s->file == nullptr) {
    const uint64_t room = s->position < s->buffer_size ? s->buffer_size - s->position : 0;
    const uint64_t n = std::min(count, room);
    if (data != nullptr)
      memcpy(s->buffer + s->position, data, n);
    else
      memset(s->buffer + s->position, 0, n);
    s->position += count;
    return true;
  }
  if (data == nullptr) {
    // Runs of zeros are skipped over, so a large hole costs no writing.
    s->pending_zeros += count;
    s->position += count;
    return true;
  }
  if (s->pending_zeros != 0) {
    if (fseeko(s->file, (off_t)s->pending_zeros, SEEK_CUR) != 0)
      return failed(s);
    s->pending_zeros = 0;
  }
  // A short write is continued once.
  size_t done = fwrite(data, 1, count, s->file);
  if (done < count)
    done += fwrite(data + done, 1, count - done, s->file);
  s->position += count;
  return done == count || failed(s);
}

// Writes the zeros still pending at the end of a file.
bool finish(stream_sink *s) {
  if (s->file == nullptr || s->pending_zeros == 0)
    return true;
  static const uint8_t zero = 0;
  if (s->pending_zeros > 1 && fseeko(s->file, (off_t)(s->pending_zeros - 1), SEEK_CUR) != 0)
    return failed(s);
  s->pending_zeros = 0;
  return fwrite(&zero, 1, 1, s->file) == 1 || failed(s);
}

// Copies one non-resident stream into the sink, to exactly its data size. -2 on a failed read or
// write (logged), 0 otherwise.
int copy_runs(ntfs_private *priv, const ntfs_stream_view &st, stream_sink *sink) {
  ntfs_volume *vol = priv->vol;
  const uint64_t cluster_size = vol->cluster_size;
  const uint64_t data_size = st.size_data;
  const uint64_t initialized = std::min(st.size_init, data_size);
  std::vector<uint8_t> cluster(cluster_size);
  uint64_t remaining = data_size;
  for (size_t i = 0; i < st.runlist.size() && remaining > 0; i++) {
    const ntfs_run &r = st.runlist[i];
    if (r.lcn < 0) {
      if (r.lcn == NTFS_LCN_NOT_MAPPED)
        log_msg(LOG_VERBOSE, i == 0 ? "Missing segment at beginning, %lld clusters.\n"
                                    : "Missing segment at end, %lld clusters.\n",
                (long long)r.length);
      else
        log_msg(LOG_VERBOSE, "File has a sparse section.\n");
      const unsigned __int128 bytes = (unsigned __int128)(uint64_t)r.length * cluster_size;
      const uint64_t n = bytes < remaining ? (uint64_t)bytes : remaining;
      if (!put(sink, nullptr, n)) {
        log_msg(LOG_ERROR, "Write failed\n");
        return -2;
      }
      remaining -= n;
      continue;
    }
    for (int64_t c = 0; c < r.length && remaining > 0; c++) {
      const uint64_t n = std::min(remaining, cluster_size);
      const uint64_t at = data_size - remaining; // offset of this cluster in the stream
      if (at >= initialized) {
        // Past the initialized size the stream reads as zeros, whatever the cluster holds.
        if (!put(sink, nullptr, n)) {
          log_msg(LOG_ERROR, "Write failed\n");
          return -2;
        }
        remaining -= n;
        continue;
      }
      std::fill(cluster.begin(), cluster.end(), 0);
      if (ntfs_cluster_read(vol, r.lcn + c, 1, cluster.data()) != 1) {
        log_msg(LOG_ERROR, "Read failed\n");
        return -2;
      }
      if (at + n > initialized)
        std::fill(cluster.begin() + (ptrdiff_t)(initialized - at), cluster.begin() + (ptrdiff_t)n, 0);
      if (!put(sink, cluster.data(), n)) {
        log_msg(LOG_ERROR, "Write failed\n");
        return -2;
      }
      remaining -= n;
    }
  }
  return 0;
}

// Reads the record through ctx's volume; null (logged) when it cannot.
std::unique_ptr<ntfs_record_view> load(dir_context *ctx, uint32_t record, ntfs_private **priv,
                                       ntfs_record_source *src) {
  *priv = ntfs_private_of(ctx);
  std::unique_ptr<ntfs_record_view> view;
  if (*priv != nullptr) {
    *src = ntfs_volume_source(*priv);
    view = read_record(src, record);
  }
  if (view == nullptr || view->mft.empty()) {
    log_msg(LOG_ERROR, "Can't read info from mft record %lld.\n", (long long)record);
    return nullptr;
  }
  if (view->streams.empty()) {
    log_msg(LOG_WARNING, "File has no data.  There is nothing to recover.\n");
    return nullptr;
  }
  return view;
}

bool no_runlist(const ntfs_stream_view &st) {
  if (!st.has_runlist) {
    log_msg(LOG_VERBOSE, "File has no runlist, hence no data.\n");
    return true;
  }
  if (st.runlist.empty()) {
    log_msg(LOG_VERBOSE, "File has an empty runlist, hence no data.\n");
    return true;
  }
  return false;
}

// Cuts text to at most max bytes without splitting a UTF-8 character.
void cut_utf8(std::string *text, size_t max) {
  if (text->size() <= max)
    return;
  size_t n = max;
  while (n > 0 && ((uint8_t)(*text)[n] & 0xC0) == 0x80)
    n--;
  text->resize(n);
}

// local_dir + "/" + the stream's file name as one safe component: neither the file name nor the
// stream name can add a separator or climb out of local_dir.
std::string output_path(const dir_context *ctx, const ntfs_record_view *view, const ntfs_stream_view &st) {
  std::string name = record_file_name(view);
  if (st.named)
    name += ":" + (st.name_ok ? st.name : std::string("unknown"));
  std::string path = ctx->local_dir != nullptr ? ctx->local_dir : "";
  path += "/";
  std::string component = export_safe_component(name);
  if (path.size() + component.size() >= PATH_MAX_BYTES)
    cut_utf8(&component, path.size() < PATH_MAX_BYTES - 1 ? PATH_MAX_BYTES - 1 - path.size() : 1);
  return path + component;
}

// Opens path for binary writing, creating its folder once when that is missing.
FILE *open_output(const std::string &path) {
  FILE *f = fopen(path.c_str(), "wb");
  if (f != nullptr)
    return f;
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0) {
    eng_free(make_dirs(path.substr(0, slash).c_str()));
    f = fopen(path.c_str(), "wb");
  }
  return f;
}

// Writes one stream of the record to path. 0, or -2 (logged; a partial file is removed, and a failed
// create, write or close leaves its errno in ctx->output_errno).
int stream_to_file(dir_context *ctx, ntfs_private *priv, const ntfs_stream_view &st, const std::string &path) {
  FILE *f = open_output(path);
  if (f == nullptr) {
    ctx->output_errno = errno != 0 ? errno : EIO;
    log_msg(LOG_ERROR, "Couldn't create file %s: %s\n", path.c_str(), strerror(ctx->output_errno));
    if (ctx->output_errno == EMFILE)
      log_msg(LOG_ERROR, "EMFILE\n");
    return -2;
  }
  log_msg(LOG_ERROR, st.resident ? "create file %s\n" : "create out file %s\n", path.c_str());
  stream_sink sink{f, nullptr, 0, 0, 0, 0};
  int r = 0;
  if (st.resident)
    r = put(&sink, st.value, st.value_length) ? 0 : -2;
  else
    r = copy_runs(priv, st, &sink);
  if (r == 0 && !finish(&sink))
    r = -2;
  if (close_entry_output(ctx, f, path.c_str(), sink.error) != 0)
    return -2;
  if (r != 0)
    std::remove(path.c_str()); // a read failure: the part written is not the file
  return r;
}

} // namespace

int undelete_record_to_dir(dir_context *ctx, uint32_t record) {
  ntfs_private *priv = nullptr;
  ntfs_record_source src{};
  std::unique_ptr<ntfs_record_view> view = load(ctx, record, &priv, &src);
  if (view == nullptr)
    return -2;
  for (const ntfs_stream_view &st : view->streams) {
    if (!st.resident && no_runlist(st))
      continue;
    const int r = stream_to_file(ctx, priv, st, output_path(ctx, view.get(), st));
    if (r != 0)
      return r;
  }
  return 0;
}

int undelete_record_to_memory(void *buffer, uint64_t buffer_size, dir_context *ctx, uint32_t record) {
  ntfs_private *priv = nullptr;
  ntfs_record_source src{};
  std::unique_ptr<ntfs_record_view> view = load(ctx, record, &priv, &src);
  if (view == nullptr)
    return -2;
  // The file's own data is the unnamed stream; a record without one shows its first stream.
  const ntfs_stream_view *st = &view->streams[0];
  for (const ntfs_stream_view &s : view->streams) {
    if (!s.named) {
      st = &s;
      break;
    }
  }
  stream_sink sink{nullptr, static_cast<uint8_t *>(buffer), buffer_size, 0, 0, 0};
  if (st->resident) {
    put(&sink, st->value, st->value_length);
    return 0;
  }
  if (no_runlist(*st))
    return 0;
  // Never more than the buffer holds: the copy stops once it is full.
  ntfs_stream_view bounded = *st;
  bounded.size_data = std::min(bounded.size_data, buffer_size);
  bounded.size_init = std::min(st->size_init, bounded.size_data);
  return copy_runs(priv, bounded, &sink);
}
