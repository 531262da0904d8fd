// The directory-listing framework: entry lists, the choice of lister for a partition, the recursive
// walk into found_files, output files of the copies, and the entry order of the NTFS listers.
#include "fs/dir.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#ifdef _WIN32
#include <direct.h>
#endif

#include "disk/engine_alloc.h"
#include "disk/engine_log.h"
#include "fs/export_path.h"

// ---- entries and lists -------------------------------------------------------------------------

file_entry *new_file_entry() { return static_cast<file_entry *>(eng_alloc(sizeof(file_entry))); }

void file_list_append(file_list *list, file_entry *e) {
  e->next = nullptr;
  e->prev = list->tail;
  if (list->tail != nullptr)
    list->tail->next = e;
  else
    list->head = e;
  list->tail = e;
}

void free_file_entry(file_entry *e) {
  if (e == nullptr)
    return;
  eng_free(e->name);
  eng_free(e);
}

void free_file_list(file_list *list) {
  file_entry *e = list->head;
  while (e != nullptr) {
    file_entry *next = e->next;
    free_file_entry(e);
    e = next;
  }
  list->head = nullptr;
  list->tail = nullptr;
}

// ---- choosing and opening the lister --------------------------------------------------------------

bool is_ntfs_like(const partition *p) {
  if (p->upart_type == UP_NTFS)
    return true;
  return p->arch == &arch_i386 && (p->part_type_i386 == 0x07 || p->part_type_i386 == 0x17) &&
         p->upart_type != UP_EXFAT;
}

int open_dir_context(disk *d, const partition *p, dir_context *ctx) {
  // A file system still open in this context is closed first: opening over it would leak it (and
  // keep an NTFS volume mounted).
  if (ctx->close_dir != nullptr && ctx->private_data != nullptr)
    ctx->close_dir(ctx);
  ctx->private_data = nullptr;
  int res = -3;
  const bool pc = p->arch == &arch_i386;
  const unsigned t = p->part_type_i386;
  const bool fat_by_type = (pc && (t == 0x01 || t == 0x11 || t == 0x04 || t == 0x06 || t == 0x0E || t == 0x14 ||
                                   t == 0x16 || t == 0x1E || t == 0x0B || t == 0x0C || t == 0x1B || t == 0x1C)) ||
                           (p->arch == &arch_mac && p->part_type_mac == 13);
  if (fat_by_type) {
    res = fat_open(d, p, ctx);
    if (res == 0)
      return 0;
  } else if (pc && (t == 0x07 || t == 0x17)) {
    if (ntfs_open(d, p, ctx) == 0)
      return 0;
    res = exfat_open(d, p, ctx);
    if (res == 0)
      return 0;
  } else if ((pc && t == 0x83) || (p->arch == &arch_sun && p->part_type_sun == 0x83) ||
             (p->arch == &arch_mac && p->part_type_mac == 0x83)) {
    res = -2;
  }
  switch (p->upart_type) {
  case UP_EXFAT:
    return exfat_open(d, p, ctx);
  case UP_FAT12:
  case UP_FAT16:
  case UP_FAT32:
    return fat_open(d, p, ctx);
  case UP_NTFS:
    return ntfs_open(d, p, ctx);
  case UP_EXT2:
  case UP_EXT3:
  case UP_EXT4:
  case UP_REISER35:
  case UP_REISER36:
  case UP_REISER3X:
    return -2;
  default:
    return res;
  }
}

// ---- the walk -----------------------------------------------------------------------------------

namespace {

constexpr unsigned WALK_MAX_DEPTH = 256;
constexpr size_t WALK_PATH_MAX = 1023;

// Walk state of dir_partition: only one walk runs at a time.
uint32_t walk_stack[WALK_MAX_DEPTH];
unsigned walk_depth = 0;
// Directories listed during the current walk. A directory reached a second time by another road
// (two entries pointing at the same directory, as a damaged volume may have) is not listed again,
// so such volumes cannot make the walk grow without bound.
std::unordered_set<uint32_t> walk_listed;

bool on_stack(uint32_t inode) {
  for (unsigned i = 0; i < walk_depth; i++)
    if (walk_stack[i] == inode)
      return true;
  return false;
}

} // namespace

int dir_partition(disk *d, const partition *p, dir_context *ctx, uint32_t inode) {
  const size_t saved_len = std::strlen(ctx->current_directory);
  file_list local = {nullptr, nullptr};
  if (walk_depth >= WALK_MAX_DEPTH)
    return 1;
  if (walk_depth == 0)
    walk_listed.clear();
  walk_listed.insert(inode);
  if (ctx->verbose > 0)
    log_msg(LOG_INFO, "\ndir_partition inode=%lu\n", (unsigned long)inode);
  ctx->get_dir(d, p, ctx, inode, &local);
  walk_stack[walk_depth++] = inode;

  for (file_entry *e = local.head; e != nullptr; e = e->next) {
    const char *name = e->name != nullptr ? e->name : "";
    if (entry_is_dir(e)) {
      if (e->inode < 2 || on_stack(e->inode) || std::strcmp(name, "..") == 0)
        continue;
      if (saved_len + std::strlen(name) + 1 >= WALK_PATH_MAX)
        continue;
      if (walk_listed.count(e->inode) != 0) {
        log_msg(LOG_TRACE, "dir_partition: directory %lu reached again as %s, not listed twice\n",
                (unsigned long)e->inode, name);
        continue;
      }
      if (!(saved_len == 1 && ctx->current_directory[0] == '/'))
        std::strcat(ctx->current_directory, "/");
      std::strcat(ctx->current_directory, name);
      dir_partition(d, p, ctx, e->inode);
      ctx->current_directory[saved_len] = '\0';
    } else if ((e->entry_status & FILE_STATUS_DELETED) || ctx->deleted_only != 1) {
      if (ctx->found_files == nullptr)
        continue;
      file_entry *copy = new_file_entry();
      *copy = *e;
      copy->name = join_path(ctx->current_directory, name);
      file_list_append(ctx->found_files, copy);
      if (ctx->progress != nullptr && copy->size != 0)
        ctx->progress->files++;
    }
  }
  free_file_list(&local);
  walk_depth--;
  return 0;
}

int open_and_walk(disk *d, const partition *p, dir_context *ctx) {
  const int res = open_dir_context(d, p, ctx);
  log_msg(LOG_INFO, "\n");
  if (res == 0) {
    log_partition(p, d);
    dir_partition(d, p, ctx, ctx->current_inode);
    return 0;
  }
  msg_buffer_reset();
  log_partition(p, d);
  switch (res) {
  case -3:
    msg_buffer_add("Support for this filesystem hasn't been implemented.\n");
    break;
  case -2:
    msg_buffer_add("Support for this filesystem hasn't been enable during compilation.\n");
    break;
  default:
    msg_buffer_add("Can't open filesystem. Filesystem seems damaged.\n");
    break;
  }
  msg_buffer_flush();
  return res;
}

void filesystem_stage(disk *d, const partition *p, dir_context *ctx) {
  if (is_ntfs_like(p)) {
    ntfs_record_scan(d, p, ctx);
    if (ctx->deleted_only == 1)
      return;
  }
  open_and_walk(d, p, ctx);
}

// ---- paths and output files ---------------------------------------------------------------------

char *join_path(const char *dir, const char *name) {
  const size_t dir_len = std::strlen(dir);
  std::string out;
  if (dir_len > 1)
    out.assign(dir, dir_len);
  out += '/';
  out += name;
  return eng_strdup(out.c_str());
}

namespace {

int make_one_dir(const char *path) {
#ifdef _WIN32
  return _mkdir(path);
#else
  return ::mkdir(path, 0755);
#endif
}

// Windows takes a backslash as a separator as well as "/".
bool is_separator(char c) {
#ifdef _WIN32
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

} // namespace

char *make_dirs(const char *path) {
  char *copy = eng_strdup(path);
  if (make_one_dir(copy) == 0 || errno == EEXIST)
    return copy;
  const size_t len = std::strlen(copy);
  for (size_t i = 1; i < len; i++) {
    if (!is_separator(copy[i]))
      continue;
    const char sep = copy[i];
    copy[i] = '\0';
    make_one_dir(copy);
    copy[i] = sep;
  }
  make_one_dir(copy);
  return copy;
}

namespace {

// Opens path for writing: its folder is made when missing, and a folder already at path makes the
// file take a name of its own.
FILE *open_output_path(const std::string &path, char **path_used) {
  if (path_used != nullptr)
    *path_used = eng_strdup(path.c_str());
  FILE *f = std::fopen(path.c_str(), "wb");
  if (f != nullptr)
    return f;
#ifdef _WIN32
  const size_t slash = path.find_last_of("/\\");
#else
  const size_t slash = path.rfind('/');
#endif
  if (slash != std::string::npos && slash > 0) {
    char *dirs = make_dirs(path.substr(0, slash).c_str());
    eng_free(dirs);
  }
  f = std::fopen(path.c_str(), "wb");
  if (f != nullptr)
    return f;
  const int err = errno;
  // A folder of that name is already there (names holding "/" can make a file and a folder meet):
  // the file takes a name of its own rather than failing or replacing anything.
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    errno = err;
    return nullptr;
  }
  for (unsigned n = 2; n < 1000; n++) {
    const std::string other = path + "~" + std::to_string(n);
    if (::stat(other.c_str(), &st) == 0)
      continue;
    f = std::fopen(other.c_str(), "wb");
    if (f == nullptr)
      return nullptr;
    log_msg(LOG_WARNING, "create_output_file: %s is a folder, the file is written to %s\n", path.c_str(), other.c_str());
    if (path_used != nullptr) {
      eng_free(*path_used);
      *path_used = eng_strdup(other.c_str());
    }
    return f;
  }
  return nullptr;
}

} // namespace

FILE *open_entry_output(dir_context *ctx, const file_entry *entry, char **path_used) {
  const char *name = entry->name != nullptr ? entry->name : "";
  const char *slash = std::strrchr(name, '/');
  // A name that ends in "/" has an empty last component: it still gets a file of its own.
  const std::string own = export_safe_component(slash != nullptr ? slash + 1 : name);
  FILE *out = open_output_path(std::string(ctx->local_dir != nullptr ? ctx->local_dir : "") + "/" + own, path_used);
  if (out == nullptr) {
    ctx->output_errno = errno != 0 ? errno : EIO;
    log_msg(LOG_CRITICAL, "Can't create file %s: %s\n", *path_used != nullptr ? *path_used : "",
            std::strerror(ctx->output_errno));
  }
  return out;
}

int close_entry_output(dir_context *ctx, FILE *out, const char *path, int write_errno) {
  int err = write_errno;
  if (std::fclose(out) != 0 && err == 0)
    err = errno != 0 ? errno : EIO;
  if (err == 0)
    return 0;
  ctx->output_errno = err;
  log_msg(LOG_ERROR, "Can't write file %s: %s\n", path != nullptr ? path : "", std::strerror(err));
  if (path != nullptr)
    std::remove(path);
  return -1;
}

FILE *create_output_file(const char *local_dir, const char *name, char **path_used) {
  // The name comes from the disk: each of its components is made safe, so the file lands below
  // local_dir whatever the name holds.
  return open_output_path(export_join(local_dir != nullptr ? local_dir : "", name != nullptr ? name : ""), path_used);
}

// ---- entry order --------------------------------------------------------------------------------

int compare_entries(const file_entry *a, const file_entry *b) {
  const bool da = entry_is_dir(a), db = entry_is_dir(b);
  if (da != db)
    return da ? -1 : 1;
  const char *na = a->name != nullptr ? a->name : "";
  const char *nb = b->name != nullptr ? b->name : "";
  if (da) {
    const bool a_dot = std::strcmp(na, ".") == 0, b_dot = std::strcmp(nb, ".") == 0;
    if (a_dot != b_dot)
      return a_dot ? -1 : 1;
    const bool a_dotdot = std::strcmp(na, "..") == 0, b_dotdot = std::strcmp(nb, "..") == 0;
    if (a_dotdot != b_dotdot)
      return a_dotdot ? -1 : 1;
  }
  const int c = std::strcmp(na, nb); // strcmp compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

namespace {

// Merges two sorted null-terminated runs (singly linked through next); a's entries win ties.
file_entry *merge_runs(file_entry *a, file_entry *b) {
  file_entry head{};
  file_entry *tail = &head;
  while (a != nullptr && b != nullptr) {
    if (compare_entries(a, b) <= 0) {
      tail->next = a;
      a = a->next;
    } else {
      tail->next = b;
      b = b->next;
    }
    tail = tail->next;
  }
  tail->next = a != nullptr ? a : b;
  return head.next;
}

} // namespace

void sort_entries(file_list *list) {
  constexpr int LEVELS = 20;
  file_entry *bucket[LEVELS + 1] = {};
  file_entry *e = list->head;
  while (e != nullptr) {
    file_entry *next = e->next;
    e->next = nullptr;
    file_entry *run = e;
    // bucket[i] holds a run of 2^i entries made of earlier entries, so it merges in front.
    int i = 0;
    for (; i < LEVELS && bucket[i] != nullptr; i++) {
      run = merge_runs(bucket[i], run);
      bucket[i] = nullptr;
    }
    if (i == LEVELS) {
      bucket[LEVELS] = bucket[LEVELS] != nullptr ? merge_runs(bucket[LEVELS], run) : run;
    } else {
      bucket[i] = run;
    }
    e = next;
  }
  file_entry *sorted = nullptr;
  for (int i = 0; i <= LEVELS; i++)
    if (bucket[i] != nullptr)
      sorted = sorted != nullptr ? merge_runs(bucket[i], sorted) : bucket[i];
  // Restore the back links and the tail.
  list->head = sorted;
  list->tail = nullptr;
  file_entry *prev = nullptr;
  for (file_entry *x = sorted; x != nullptr; x = x->next) {
    x->prev = prev;
    prev = x;
  }
  list->tail = prev;
}
