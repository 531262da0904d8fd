// What kovrinta recover settles around the export job: whether the --out folder can take the export
// (before a long scan starts), how many partitions "--partition all" runs through, and the reasons
// why files failed, said once each.
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "control/export_job.h"
#include "control/platform.h"
#include "partition/partition.h"

namespace {

// The longest name of one path component, and of a whole path, the export can count on.
#ifdef _WIN32
constexpr size_t name_max = 255;
constexpr size_t path_max = 32767;
#else
constexpr size_t name_max = NAME_MAX;
constexpr size_t path_max = PATH_MAX;
#endif

std::string with_reason(const std::string &what, int err) { return what + " (" + std::strerror(err) + ")"; }

// The longest component of path, in bytes.
size_t longest_component(const std::string &path) {
  size_t longest = 0, start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos)
      slash = path.size();
    longest = std::max(longest, slash - start);
    start = slash + 1;
  }
  return longest;
}

// The folder above path ("." for a relative name without one, "/" at the top).
std::string parent_of(std::string path) {
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The existing folder out must take the export.
std::string existing_folder_problem(const std::string &out, const path_info &st) {
  if (st.kind != path_kind::folder)
    return "it is a file, not a folder";
  if (const int err = folder_writable(out))
    return with_reason("the folder is not writable", err);
  return {};
}

// out does not exist: the folders missing up to the nearest existing one are made, then removed
// again, which shows that the export can make them.
std::string missing_folder_problem(const std::string &out) {
  std::vector<std::string> missing{out};
  path_info st;
  for (std::string above = parent_of(out);; above = parent_of(above)) {
    const int err = path_status(above, &st);
    if (err == 0) {
      if (st.kind != path_kind::folder)
        return above + " is a file, not a folder";
      break;
    }
    if (err != ENOENT && err != ENOTDIR)
      return with_reason("cannot use " + above, err);
    missing.push_back(above);
  }
  std::string problem;
  size_t made = 0;
  for (auto it = missing.rbegin(); it != missing.rend() && problem.empty(); ++it, made++)
    if (const int err = make_folder(*it))
      problem = with_reason("cannot create " + *it, err);
  for (size_t k = problem.empty() ? 0 : 1; k < made; k++)
    remove_folder(missing[missing.size() - made + k]);
  return problem;
}

} // namespace

std::string out_folder_problem(const std::string &out) {
  // The export folder must leave room for at least one name of full length below it.
  if (export_dir_of(out).size() + 1 + name_max >= path_max)
    return with_reason("the path is too long", ENAMETOOLONG);
  if (longest_component(out) > name_max)
    return with_reason("a name in the path is too long", ENAMETOOLONG);
  path_info st;
  const int err = path_status(out, &st);
  if (err == 0)
    return existing_folder_problem(out, st);
  if (err != ENOENT && err != ENOTDIR)
    return with_reason("cannot use it", err);
  return missing_folder_problem(out);
}

int cli_partition_count(const std::string &target) {
  disk *d = cli_open_target(target);
  if (d == nullptr)
    return -1;
  int n = 0;
  if (list_part *list = d->arch->read(d, 0, 0)) {
    for (list_part *e = list; e != nullptr; e = e->next)
      n++;
    free_partition_list(list, 1);
  }
  d->close(d);
  return n;
}

void print_export_failures(const std::vector<std::pair<std::string, int>> &reasons) {
  for (const auto &[reason, files] : reasons)
    std::fprintf(stderr, "kovrinta: %d %s not be exported: %s\n", files, files == 1 ? "file could" : "files could",
                 reason.c_str());
}
