// Session files: writing a scan out, reading one back (every field checked), putting it into a new
// scan, and the short index of saved sessions that finds one for a device.
#include "control/scan_session_file.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include <json/json.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "carve/carve_session.h"
#include "carve/formats/format_list.h"
#include "carve/result_list.h"
#include "control/app_settings.h"
#include "control/scan_job.h"
#include "disk/engine_log.h"

namespace {

// The name and the version are tested before the checksum, so a JSON file of another kind is
// refused as "not a session file" and not as a damaged one.
constexpr const char *FORMAT_NAME = "kovrinta scan session";
constexpr const char *INDEX_NAME = "sessions.json";
// 64 MiB (67108864), the upper bound for the block size of the pass and of each single candidate.
constexpr uint32_t BLOCKSIZE_MAX = 64u << 20;
// An index above 1 MiB is not read at all: read_index then returns an empty list, and the next
// save writes a list holding just its own entry.
constexpr uint64_t INDEX_FILE_MAX = 1u << 20;

// remember_session holds it from reading the list to writing it back, so two saves cannot lose
// each other's entry. read_index takes no lock itself; its callers do.
std::mutex index_mutex; // one reader or writer of the index at a time
// Separate from index_mutex because session_index_path takes it while remember_session already
// holds index_mutex, and a std::mutex must not be locked twice by one thread.
std::mutex dir_mutex;
std::string index_dir;

// Passing an earlier result as h continues that hash: hashing "ab" equals hashing "b" with the
// hash of "a" as h. session_text relies on this to hash a document in pieces. With n = 0, h comes
// back unchanged; the multiplication wraps modulo 2^64.
uint64_t fnv1a64(const void *data, size_t n, uint64_t h = 14695981039346656037ull) {
  const auto *p = static_cast<const uint8_t *>(data);
  for (size_t i = 0; i < n; i++) {
    h ^= p[i];
    h *= 1099511628211ull;
  }
  return h;
}

std::string hex64(uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof(text), "%016" PRIx64, v);
  return text;
}

// The checksum is taken over exactly this text, when writing and when reading. Other writer
// settings here would make files saved earlier fail their checksum. As a parsed document is
// written anew for the check, white space between the values of a file does not count.
std::string compact(const Json::Value &v) {
  Json::StreamWriterBuilder b;
  b["indentation"] = "";
  b["emitUTF8"] = true;
  return Json::writeString(b, v);
}

// The checksum covers the document without its checksum member, which is taken out for the time
// of the hash and put back (a copy of the document would double the memory a large one takes).
std::string checksum_of(Json::Value &doc) {
  Json::Value sum;
  const bool had = doc.removeMember("checksum", &sum);
  const std::string body = compact(doc);
  if (had)
    doc["checksum"] = std::move(sum);
  return hex64(fnv1a64(body.data(), body.size()));
}

// Lower case only, since hex64 writes its digits that way and hashes are compared as text.
bool is_hex16(const std::string &s) {
  if (s.size() != 16)
    return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
      return false;
  return true;
}

// A carved file's name becomes a file name on export: one path component, no control characters.
bool plain_file_name(const std::string &s) {
  if (s.size() > SESSION_NAME_MAX || s == "." || s == "..")
    return false;
  // The bytes are read as unsigned so that UTF-8 names pass: with a signed char a byte such as
  // 0xE6 would be negative and count as below 0x20.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
      return false;
  return true;
}

bool plain_extension(const std::string &s) {
  // An empty extension passes and stands for none. A leading dot is refused, a dot further in is
  // not: "tar.gz" passes, ".gz" does not.
  if (s.size() > SESSION_EXTENSION_MAX || (!s.empty() && s[0] == '.'))
    return false;
  for (unsigned char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
          c == '-' || c == '+'))
      return false;
  return true;
}

// The extension a restored record points at: the format's own text when a format has it, else a
// copy kept for the rest of the program (the records hold a bare pointer).
const char *stable_extension(const std::string &ext) {
  // The counterpart of save_scan_session, which writes a null extension as "".
  if (ext.empty())
    return nullptr;
  for (unsigned i = 0; i < FORMAT_ENABLE_COUNT; i++) {
    const format_descriptor_t *f = format_enable_list[i].format;
    if (f != nullptr && f->extension != nullptr && ext == f->extension)
      return f->extension;
  }
  // A std::set never moves its elements and nothing is erased here, so a pointer handed out stays
  // valid while others are added. The same extension asked for twice gives the same pointer.
  static std::mutex m;
  static std::set<std::string> kept;
  std::lock_guard<std::mutex> g(m);
  return kept.insert(ext).first->c_str();
}

// Reads a whole file of at most max bytes; false with why.
bool read_text(const std::string &file, uint64_t max, std::string &text, std::string &why) {
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  if (ec || !std::filesystem::exists(status)) {
    why = "cannot be read (" + (ec ? ec.message() : std::string("no such file")) + ")";
    return false;
  }
  if (!std::filesystem::is_regular_file(status)) {
    why = "is not a regular file";
    return false;
  }
  // The size is tested before anything is read, so an oversized file never gets into memory.
  const uint64_t size = std::filesystem::file_size(file, ec);
  if (ec || size > max) {
    why = ec ? "cannot be read (" + ec.message() + ")" : "is too large";
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = std::string("cannot be read (") + std::strerror(errno) + ")";
    return false;
  }
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Writes text to file through a temporary file beside it and a rename; 0, or -1 with why.
int write_atomically(const std::string &file, const std::string &text, std::string &why) {
#ifndef _WIN32
  // The process id keeps two processes that save to the same file from writing into one temporary
  // file. Being in the same directory, it can be renamed without crossing to another file system.
  const std::string tmp = file + ".tmp" + std::to_string((long)::getpid());
#else
  const std::string tmp = file + ".tmp";
#endif
  FILE *out = std::fopen(tmp.c_str(), "wb");
  if (out == nullptr) {
    why = std::strerror(errno);
    return -1;
  }
  // Each step runs only if the ones before it succeeded, so errno still belongs to the step that
  // failed when it is read below.
  bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  ok = ok && std::fflush(out) == 0;
#ifndef _WIN32
  // On the disk before the rename makes it the session file.
  ok = ok && ::fsync(fileno(out)) == 0;
#endif
  // Taken before fclose, which may change errno. EIO stands in when no error number was set, so
  // that a failure is never reported as success.
  int err = ok ? 0 : (errno != 0 ? errno : EIO);
  // fclose comes first in the condition so that the file is closed after a failed write too; its
  // own error counts only when all went well until then. It can be the first to report a full
  // disk. The rename needs the file closed on Windows.
  if (std::fclose(out) != 0 && ok) {
    ok = false;
    err = errno != 0 ? errno : EIO;
  }
  std::string reason = std::strerror(err);
  if (ok) {
    std::error_code ec;
    std::filesystem::rename(tmp, file, ec);
    if (ec) {
      ok = false;
      reason = ec.message();
    }
  }
  if (!ok) {
    // Only the temporary file was written to, so a session saved earlier under this name is still
    // whole after a failure.
    std::remove(tmp.c_str());
    why = reason;
    return -1;
  }
  return 0;
}

// ---- reading fields ----

struct field_reader {
  std::string &why;

  bool fail(const std::string &text) {
    // The first reason is kept. small relies on it: when u64 has already failed, its own call of
    // fail changes nothing. The text must therefore be empty when reading starts, which
    // session_from_text sees to.
    if (why.empty())
      why = text;
    return false;
  }
  bool u64(const Json::Value &o, const char *key, uint64_t max, uint64_t &out) {
    // A missing key gives a null value here, which fails the type test like a wrong type does. o
    // must be an object, which is why read_document tests isObject before it reads members.
    const Json::Value &v = o[key];
    if (!v.isUInt64() || v.asUInt64() > max)
      return fail(std::string("bad ") + key);
    out = v.asUInt64();
    return true;
  }
  // Both bounds are inclusive and out is untouched on failure. The cast loses nothing as long as
  // max fits T, which is up to the caller.
  template <typename T> bool small(const Json::Value &o, const char *key, uint64_t min, uint64_t max, T &out) {
    uint64_t v = 0;
    if (!u64(o, key, max, v) || v < min)
      return fail(std::string("bad ") + key);
    out = (T)v;
    return true;
  }
  bool str(const Json::Value &o, const char *key, size_t max, std::string &out) {
    const Json::Value &v = o[key];
    if (!v.isString() || v.asString().size() > max)
      return fail(std::string("bad ") + key);
    out = v.asString();
    return true;
  }
  // out points into the parsed document and is valid only while that document lives unchanged.
  bool array(const Json::Value &o, const char *key, size_t max, const Json::Value *&out) {
    const Json::Value &v = o[key];
    if (!v.isArray() || v.size() > max)
      return fail(std::string("bad ") + key);
    out = &v;
    return true;
  }
};

bool read_checks(field_reader &r, const Json::Value &list, std::set<std::pair<std::string, std::string>> &out) {
  for (const Json::Value &pair : list) {
    if (!pair.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString() ||
        pair[0].asString().size() > SESSION_PATH_MAX || pair[1].asString().size() > SESSION_PATH_MAX)
      return r.fail("bad check mark");
    out.emplace(pair[0].asString(), pair[1].asString());
  }
  return true;
}

// Checks run from the general to the particular: kind of file, version, checksum, disk, then the
// fields, whose limits depend on the size of the disk. d may be partly filled when this returns
// false, so the caller must drop it then.
bool read_document(Json::Value &parsed, const disk_identity &disk, scan_session_data &d, std::string &why) {
  const Json::Value &doc = parsed; // read through a const view: a lookup never adds a member
  field_reader r{why};
  if (!doc.isObject() || !doc["format"].isString() || doc["format"].asString() != FORMAT_NAME)
    return r.fail("not a session file");
  if (!doc["version"].isUInt() || doc["version"].asUInt() != (unsigned)SCAN_SESSION_VERSION)
    return r.fail("unsupported version");
  if (!doc["checksum"].isString() || doc["checksum"].asString() != checksum_of(parsed))
    return r.fail("checksum mismatch (the file was changed or cut short)");

  const Json::Value &dev = doc["device"];
  if (!dev.isObject())
    return r.fail("bad device");
  if (!r.str(dev, "path", SESSION_PATH_MAX, d.identity.path) || !r.u64(dev, "size", UINT64_MAX, d.identity.size) ||
      !r.str(dev, "head_hash", 16, d.identity.head_hash))
    return false;
  if (!is_hex16(d.identity.head_hash))
    return r.fail("bad head_hash");
  // The path is not compared, only size and head hash: the same disk may appear under another
  // device name and its session still loads. The path just tells the user which disk was meant.
  if (d.identity.size != disk.size || d.identity.head_hash != disk.head_hash)
    return r.fail("it was saved for another disk (" + d.identity.path + ", " + std::to_string(d.identity.size) +
                  " bytes)");
  const uint64_t size = disk.size;

  if (!r.small(doc, "partition", 1, 65535, d.partition_number) || !r.small(doc, "mode", 1, 4, d.recovery_mode) ||
      !r.small(doc, "stages", STAGE_FS, STAGE_BOTH, d.stages))
    return false;
  // The range 1 to 4 above is wider than the modes a session may have, so they are tested by name
  // as well.
  if (d.recovery_mode != MODE_DELETED && d.recovery_mode != MODE_FORMATTED && d.recovery_mode != MODE_PARTITION)
    return r.fail("bad mode");

  const Json::Value &carving = doc["carving"];
  if (!carving.isObject())
    return r.fail("bad carving");
  if (!r.small(carving, "state", PASS_NOT_RUN, PASS_DONE, d.pass_state))
    return false;
  // Only a stopped pass has a place to go on from. For the other states these keys are neither
  // written nor read, and the members of d keep their initial values.
  if (d.pass_state == PASS_STOPPED) {
    const Json::Value *runs = nullptr;
    if (!r.small(carving, "blocksize", 512, BLOCKSIZE_MAX, d.blocksize) ||
        !r.u64(carving, "grid_offset", UINT64_MAX, d.grid_offset) ||
        !r.u64(carving, "resume_offset", size, d.resume_offset) ||
        !r.small(carving, "file_nbr", 0, UINT32_MAX, d.file_nbr) ||
        !r.array(carving, "search_space", SESSION_MAX_RUNS, runs))
      return false;
    if (d.blocksize % 512 != 0 || d.grid_offset >= d.blocksize)
      return r.fail("bad blocksize");
    // The carving must go on at a block boundary of its grid. With blocksize 4096 and grid_offset
    // 512, 4608 is accepted (4608 % 4096 = 512) and 8192 is not (remainder 0). The end of the disk
    // is accepted off the grid, as no block follows it.
    if (d.resume_offset != size && d.resume_offset % d.blocksize != d.grid_offset)
      return r.fail("bad resume_offset");
    d.search_space.reserve(runs->size());
    for (const Json::Value &run : *runs) {
      if (!run.isArray() || run.size() != 2 || !run[0].isUInt64() || !run[1].isUInt64())
        return r.fail("bad search_space");
      const uint64_t s = run[0].asUInt64(), e = run[1].asUInt64();
      // Runs include both ends, must lie on the disk, and must be ascending without overlap. On a
      // disk of 1000 bytes, [0, 99] and [100, 999] pass; [0, 99] and [99, 150] fail because 99 is
      // already covered, and a run ending at 1000 is past the last byte.
      if (s > e || e >= size || (!d.search_space.empty() && s <= d.search_space.back().second))
        return r.fail("bad search_space");
      d.search_space.emplace_back(s, e);
    }
  }

  const Json::Value *results = nullptr;
  if (!r.array(doc, "results", SESSION_MAX_RESULTS, results))
    return false;
  d.results.reserve(results->size());
  std::set<std::string> extensions;
  for (const Json::Value &o : *results) {
    if (!o.isObject())
      return r.fail("bad result");
    saved_candidate c;
    // An offset is at most size - 1. The test for size 0 prevents the unsigned subtraction from
    // wrapping to the largest value, which would let every offset through.
    if (!r.str(o, "name", SESSION_NAME_MAX, c.name) || !r.str(o, "extension", SESSION_EXTENSION_MAX, c.extension) ||
        !r.u64(o, "offset", size == 0 ? 0 : size - 1, c.offset) || !r.u64(o, "size", size, c.size) ||
        !r.u64(o, "expected_size", size, c.expected_size) || !r.small(o, "file_check", 0, 2, c.file_check) ||
        !r.small(o, "blocksize", 0, BLOCKSIZE_MAX, c.blocksize))
      return false;
    if (!o["mtime"].isInt64())
      return r.fail("bad mtime");
    c.mtime = o["mtime"].asInt64();
    if (!plain_file_name(c.name))
      return r.fail("bad result name");
    if (!plain_extension(c.extension))
      return r.fail("bad result extension");
    extensions.insert(c.extension);
    // Counts different extensions, not results, because stable_extension may keep a copy of each
    // one until the program ends.
    if (extensions.size() > SESSION_MAX_EXTENSIONS)
      return r.fail("too many extensions");
    d.results.push_back(std::move(c));
  }

  const Json::Value &checked = doc["checked"];
  const Json::Value *fs = nullptr, *deep = nullptr;
  if (!checked.isObject())
    return r.fail("bad checked");
  if (!r.array(checked, "fs", SESSION_MAX_CHECKS, fs) || !r.array(checked, "deep", SESSION_MAX_CHECKS, deep))
    return false;
  return read_checks(r, *fs, d.checked_fs) && read_checks(r, *deep, d.checked_deep);
}

// The set is ordered, so the same marks give the same text whatever order they were made in.
Json::Value checks_json(const std::set<std::pair<std::string, std::string>> &checks) {
  Json::Value list(Json::arrayValue);
  for (const auto &[folder, name] : checks) {
    Json::Value pair(Json::arrayValue);
    pair.append(folder);
    pair.append(name);
    list.append(pair);
  }
  return list;
}

// Opens the page's device as start_scan does (read-only); null when it cannot.
disk *open_page_device(const scan_page &page) {
  // A path given directly wins; the device list and disk_index are then not used. The caller owns
  // the disk and closes it.
  if (!page.target_path.empty())
    return open_scan_target(page.target_path, 0);
  disk_list *list = build_device_list(page.recovery_mode, 0);
  // The disk is taken before the list is freed, and is used after the list is gone.
  disk *d = take_device(list, page.disk_index, page.removable_edition);
  free_disk_list(list);
  return d;
}

// ---- the index of saved sessions ----

struct index_entry {
  std::string file;
  disk_identity identity;
};

// Call with index_mutex held. A list that is missing or does not parse counts as empty, and a
// malformed entry is skipped without losing the others. The order of the file is kept, newest
// first, as remember_session writes it.
std::vector<index_entry> read_index() {
  std::vector<index_entry> entries;
  std::string text, why, errors;
  if (!read_text(session_index_path(), INDEX_FILE_MAX, text, why))
    return entries;
  Json::Value doc;
  Json::CharReaderBuilder b;
  Json::CharReaderBuilder::strictMode(&b.settings_);
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &doc, &errors) || !doc.isArray())
    return entries;
  for (const Json::Value &o : doc) {
    if (entries.size() >= SESSION_INDEX_MAX)
      break;
    if (!o.isObject() || !o["file"].isString() || !o["path"].isString() || !o["size"].isUInt64() ||
        !o["head_hash"].isString())
      continue;
    index_entry e{o["file"].asString(), {o["path"].asString(), o["size"].asUInt64(), o["head_hash"].asString()}};
    if (e.file.size() <= SESSION_PATH_MAX && e.identity.path.size() <= SESSION_PATH_MAX)
      entries.push_back(std::move(e));
  }
  return entries;
}

// Puts the session at the head of the list. Failing to write the list is only logged: the session
// file itself is already saved, and can still be opened by its path.
void remember_session(const std::string &file, const disk_identity &identity) {
  std::error_code ec;
  // The list may be read later from another working directory, hence the absolute path.
  // Normalising makes "a/../b" and "b" the same entry.
  std::string absolute = std::filesystem::absolute(file, ec).lexically_normal().string();
  if (ec)
    absolute = file;
  std::lock_guard<std::mutex> g(index_mutex);
  std::vector<index_entry> entries = read_index();
  Json::Value doc(Json::arrayValue);
  Json::Value first;
  first["file"] = absolute;
  first["path"] = identity.path;
  first["size"] = Json::UInt64(identity.size);
  first["head_hash"] = identity.head_hash;
  doc.append(first);
  for (const index_entry &e : entries) {
    // An older entry for the same file is dropped, so saving again moves the file to the front.
    // Once the list is full, the oldest entries fall off its end.
    if (e.file == absolute || doc.size() >= SESSION_INDEX_MAX)
      continue;
    Json::Value o;
    o["file"] = e.file;
    o["path"] = e.identity.path;
    o["size"] = Json::UInt64(e.identity.size);
    o["head_hash"] = e.identity.head_hash;
    doc.append(o);
  }
  std::string why;
  if (write_atomically(session_index_path(), compact(doc) + "\n", why) != 0)
    log_msg(LOG_WARNING, "Cannot write the list of saved sessions %s: %s\n", session_index_path().c_str(), why.c_str());
}

} // namespace

void set_session_index_dir(const std::string &dir) {
  std::lock_guard<std::mutex> g(dir_mutex);
  index_dir = dir;
}

std::string session_index_path() {
  // The directory is copied under the lock and the lock released before program_directory is
  // called. An empty setting means the program's directory, and failing that the current one.
  std::string dir;
  {
    std::lock_guard<std::mutex> g(dir_mutex);
    dir = index_dir;
  }
  if (dir.empty())
    dir = program_directory();
  if (dir.empty())
    dir = ".";
  return (std::filesystem::path(dir) / INDEX_NAME).string();
}

disk_identity identify_disk(disk *d, const std::string &path) {
  disk_identity id;
  id.path = path;
  id.size = d->disk_size;
  // A disk shorter than SESSION_HEAD_BYTES is hashed whole. For an empty one nothing is read and
  // the hash is that of no bytes.
  const unsigned n = d->disk_size < SESSION_HEAD_BYTES ? (unsigned)d->disk_size : SESSION_HEAD_BYTES;
  std::vector<uint8_t> head(n);
  const int got = n != 0 ? d->pread(d, head.data(), n, 0) : 0;
  // Whatever was not reported as read is set to zero, so the hash does not depend on leftovers of
  // a failed read. With n = 4096 and got = 512, bytes 512 to 4095 are cleared; with got = -1, all
  // of them.
  if (got < (int)n)
    std::memset(head.data() + (got > 0 ? got : 0), 0, n - (got > 0 ? (unsigned)got : 0));
  id.head_hash = hex64(fnv1a64(head.data(), head.size()));
  return id;
}

std::string session_text(const scan_session_data &d) {
  Json::Value doc;
  doc["format"] = FORMAT_NAME;
  doc["version"] = SCAN_SESSION_VERSION;
  Json::Value dev;
  dev["path"] = d.identity.path;
  dev["size"] = Json::UInt64(d.identity.size);
  dev["head_hash"] = d.identity.head_hash;
  doc["device"] = dev;
  doc["partition"] = d.partition_number;
  doc["mode"] = d.recovery_mode;
  doc["stages"] = d.stages;
  Json::Value carving;
  carving["state"] = d.pass_state;
  if (d.pass_state == PASS_STOPPED) {
    carving["blocksize"] = d.blocksize;
    carving["grid_offset"] = Json::UInt64(d.grid_offset);
    carving["resume_offset"] = Json::UInt64(d.resume_offset);
    carving["file_nbr"] = d.file_nbr;
    Json::Value runs(Json::arrayValue);
    for (const auto &[s, e] : d.search_space) {
      Json::Value run(Json::arrayValue);
      run.append(Json::UInt64(s));
      run.append(Json::UInt64(e));
      runs.append(run);
    }
    carving["search_space"] = runs;
  }
  doc["carving"] = carving;
  // The results are written one at a time into their own text, which takes the place of an empty
  // array in the rest of the document: a scan of a million candidates never holds them all as a
  // tree of values (several kilobytes each). The text is the one the whole tree would give.
  doc["results"] = Json::Value(Json::arrayValue);
  Json::Value checked;
  checked["fs"] = checks_json(d.checked_fs);
  checked["deep"] = checks_json(d.checked_deep);
  doc["checked"] = checked;
  std::string results = "[";
  {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    const std::unique_ptr<Json::StreamWriter> writer(b.newStreamWriter());
    std::ostringstream one;
    // One value serves all results: each round sets the same eight members again, so nothing of
    // the previous candidate remains.
    Json::Value o;
    for (const saved_candidate &c : d.results) {
      o["name"] = c.name;
      o["extension"] = c.extension;
      o["offset"] = Json::UInt64(c.offset);
      o["size"] = Json::UInt64(c.size);
      o["expected_size"] = Json::UInt64(c.expected_size);
      o["mtime"] = Json::Int64(c.mtime);
      o["file_check"] = c.file_check;
      o["blocksize"] = c.blocksize;
      one.str(std::string());
      writer->write(o, &one);
      // The text starts as "[", so a length above 1 means that a result is already in it and a
      // comma is due.
      if (results.size() > 1)
        results += ',';
      results += one.str();
    }
  }
  results += ']';
  // The empty array of the key: no string value can hold this text (its quotes would be escaped).
  const std::string empty_results = "\"results\":[]";
  // The key with its colon is 10 of the 12 characters. Text is kept up to at + 10, the results
  // follow, and the rest resumes at at + 12, behind the empty array.
  const size_t at_key = empty_results.size() - 2;
  std::string text = compact(doc);
  size_t at = text.find(empty_results);
  // Hashes the three pieces in the order they will have in the file. No checksum member exists
  // yet, so this equals what checksum_of computes on reading, after taking that member out.
  uint64_t h = fnv1a64(text.data(), at + at_key);
  h = fnv1a64(results.data(), results.size(), h);
  h = fnv1a64(text.data() + at + empty_results.size(), text.size() - at - empty_results.size(), h);
  doc["checksum"] = hex64(h);
  text = compact(doc);
  // The checksum member has been added in the meantime and may have moved the results key, so its
  // position is looked up again.
  at = text.find(empty_results);
  std::string out;
  out.reserve(text.size() + results.size() + 1);
  out.append(text, 0, at + at_key);
  out += results;
  // Frees the memory at once; clear() would usually keep the buffer.
  std::string().swap(results);
  out.append(text, at + empty_results.size(), std::string::npos);
  out += '\n';
  return out;
}

int session_from_text(const std::string &text, const disk_identity &disk, scan_session_data &out, std::string &why) {
  why.clear();
  Json::Value doc;
  std::string errors;
  Json::CharReaderBuilder b;
  // Strict mode refuses, among other things, comments, duplicate keys and text after the document.
  Json::CharReaderBuilder::strictMode(&b.settings_);
  std::unique_ptr<Json::CharReader> reader(b.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &doc, &errors)) {
    why = "not a session file (it does not parse)";
    return -1;
  }
  // Filled apart from out, so that the caller's data is unchanged when a field turns out bad.
  scan_session_data d;
  if (!read_document(doc, disk, d, why))
    return -1;
  out = std::move(d);
  return 0;
}

int load_scan_session(const std::string &file, const disk_identity &disk, scan_session_data &out, std::string &why) {
  std::string text, fault;
  if (!read_text(file, SESSION_FILE_MAX, text, fault) || session_from_text(text, disk, out, fault) != 0) {
    why = "session file " + file + ": " + fault;
    log_msg(LOG_WARNING, "%s\n", why.c_str());
    return -1;
  }
  return 0;
}

// Appends the results in saved order to what the list holds. It does not apply blocksize,
// grid_offset and file_nbr, which on saving come from scan_params, not from the session; the
// caller has to set them for a resumed pass.
void restore_carve_session(const scan_session_data &data, carve_session *session) {
  session->stopped_space = data.search_space;
  session->pass_state = data.pass_state;
  session->resume_offset = data.resume_offset;
  session->resuming = data.pass_state == PASS_STOPPED;
  for (const saved_candidate &c : data.results) {
    carve_result_fields f;
    f.name = c.name.c_str();
    f.extension = stable_extension(c.extension);
    f.start = c.offset;
    f.size = c.size;
    f.expected_size = c.expected_size;
    f.mtime = c.mtime;
    f.file_check = c.file_check;
    f.blocksize = c.blocksize;
    result_list_append(&session->result_list, f);
  }
}

int save_scan_session(scan_page &page, const std::string &file) {
  // The scan's threads change the result list and the catalogue that are read below, so nothing is
  // saved before they have ended.
  if (scan_threads_running()) {
    log_msg(LOG_WARNING, "Cannot save the scan into %s: it still runs\n", file.c_str());
    return -1;
  }
  if (scan_state.scan_disk == nullptr || scan_session == nullptr) {
    log_msg(LOG_WARNING, "Cannot save the scan into %s: there is no scan\n", file.c_str());
    return -1;
  }
  scan_session_data d;
  d.identity = identify_disk(scan_state.scan_disk, page.device_name);
  d.partition_number = page.partition_number;
  d.recovery_mode = page.recovery_mode;
  d.stages = page.stages;
  d.pass_state = scan_session->pass_state;
  // The same condition as in session_text and read_document; the three must agree on when a
  // position exists.
  if (d.pass_state == PASS_STOPPED) {
    d.blocksize = scan_params.blocksize;
    d.grid_offset = scan_params.offset;
    d.resume_offset = scan_session->resume_offset;
    d.file_nbr = scan_params.file_nbr;
    d.search_space = scan_session->stopped_space;
  }
  for (const carve_result_t *r = result_list_first(&scan_session->result_list); r != nullptr; r = result_list_next(r)) {
    saved_candidate c;
    c.name = r->name;
    c.extension = r->extension != nullptr ? r->extension : "";
    c.offset = r->start;
    c.size = r->size;
    c.expected_size = r->expected_size;
    c.mtime = r->mtime;
    c.file_check = r->file_check;
    c.blocksize = r->blocksize;
    d.results.push_back(std::move(c));
  }
  // Marks are saved as folder path and name, since the entries' addresses mean nothing in a later
  // run.
  for (const auto &[folder, entries] : page.cat.fs_checked())
    for (const file_entry *e : entries)
      d.checked_fs.emplace(folder, entry_base_name(e->name));
  for (const auto &[folder, records] : page.cat.deep_checked())
    for (const carve_result_t *r : records)
      d.checked_deep.emplace(folder, r->name);
  // Marks of a resumed scan whose files have not come back (yet) are kept too.
  d.checked_fs.insert(page.pending_fs_checks.begin(), page.pending_fs_checks.end());
  d.checked_deep.insert(page.pending_deep_checks.begin(), page.pending_deep_checks.end());

  std::string why;
  if (write_atomically(file, session_text(d), why) != 0) {
    log_msg(LOG_ERROR, "Cannot save the scan into %s: %s\n", file.c_str(), why.c_str());
    return -1;
  }
  log_msg(LOG_INFO, "Scan saved into %s\n", file.c_str());
  remember_session(file, d.identity);
  return 0;
}

std::string saved_session_for(const scan_page &page) {
  std::vector<index_entry> entries;
  {
    // Only the copy is made under the lock; opening the disk and loading sessions can take long
    // and happen after it.
    std::lock_guard<std::mutex> g(index_mutex);
    entries = read_index();
  }
  // Tested first so that the device is not opened when no session could match.
  if (entries.empty())
    return {};
  disk *d = open_page_device(page);
  if (d == nullptr)
    return {};
  const disk_identity id = identify_disk(d, d->device != nullptr ? d->device : page.target_path);
  d->close(d);
  for (const index_entry &e : entries) {
    if (!(e.identity == id))
      continue;
    scan_session_data data;
    std::string why;
    // An entry is only a hint, so the file is loaded and checked in full; one that is gone or
    // damaged is passed over for the next. The path must match here too, although loading alone
    // accepts the same disk under another path.
    if (load_scan_session(e.file, id, data, why) == 0 && data.identity.path == id.path)
      return e.file;
  }
  return {};
}

// Can be called again as more files come in: marks that found their file leave the pending sets,
// the others wait for the next call.
void restore_check_marks(scan_page &page) {
  if (page.pending_fs_checks.empty() && page.pending_deep_checks.empty())
    return;
  std::set<const file_entry *> fs_now;
  std::set<const carve_result_t *> deep_now;
  for (const auto &[folder, entries] : page.cat.fs_checked())
    fs_now.insert(entries.begin(), entries.end());
  for (const auto &[folder, records] : page.cat.deep_checked())
    deep_now.insert(records.begin(), records.end());
  std::set<std::pair<std::string, std::string>> fs_found, deep_found;
  bool any = false;
  page.cat.check_entries(
      [&](const std::string &folder, const file_entry *e) {
        // Entries that are checked already answer true, so marks made in the meantime are kept.
        if (fs_now.count(e) != 0)
          return true;
        const std::pair<std::string, std::string> key(folder, entry_base_name(e->name));
        if (page.pending_fs_checks.count(key) == 0)
          return false;
        // Keys are collected and erased only after the walk: two entries can share folder and
        // name, and erasing at the first would leave the second unmarked.
        fs_found.insert(key);
        any = true;
        return true;
      },
      [&](const std::string &folder, const carve_result_t *r) {
        if (deep_now.count(r) != 0)
          return true;
        const std::pair<std::string, std::string> key(folder, r->name);
        if (page.pending_deep_checks.count(key) == 0)
          return false;
        deep_found.insert(key);
        any = true;
        return true;
      });
  for (const auto &k : fs_found)
    page.pending_fs_checks.erase(k);
  for (const auto &k : deep_found)
    page.pending_deep_checks.erase(k);
  // Runs only when a mark was restored, not for entries that were checked before.
  if (any && page.on_results)
    page.on_results();
}
