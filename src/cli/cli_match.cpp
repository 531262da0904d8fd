// kovrinta recover --include / --exclude: which found files are exported. A glob is matched against
// the path a file has in scan --json: the file-system path, or for a carved file its folder path and
// name. A leading "/" is optional on both sides, "*" also crosses "/", and --ignore-case folds case.
#include <cstdio>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/cli_text.h"
#include "carve/result_list.h"
#include "control/catalogue.h"
#include "fs/dir.h"

namespace {

// Chooses found files by include and exclude globs and warns about include patterns that had no
// effect. cli_check_wanted builds one glob_filter, hands its wanted method to the catalogue as the
// test for file-system entries and carved files, then prints what complaints returns. wanted also
// keeps the counts that complaints reads, so complaints has to come after that pass.
std::string without_leading_slashes(const std::string &s) {
  const size_t first = s.find_first_not_of('/');
  return first == std::string::npos ? std::string() : s.substr(first);
}

} // namespace

glob_filter::glob_filter(const std::vector<std::string> &include, const std::vector<std::string> &exclude,
                         bool ignore_case)
    : ignore_case_(ignore_case), include_hits(include.size(), 0) {
  for (const std::string &g : include)
    include_.push_back(without_leading_slashes(g));
  for (const std::string &g : exclude)
    exclude_.push_back(without_leading_slashes(g));
}

bool glob_filter::matches(const std::string &glob, const std::string &path) const {
  return glob_match(glob.c_str(), path.c_str(), ignore_case_);
}

bool glob_filter::wanted(const std::string &path) {
  const std::string p = without_leading_slashes(path);
  seen++;
  // Without an include glob every path passes this first test, so --exclude works on its own.
  bool any = include_.empty();
  for (size_t i = 0; i < include_.size(); i++)
    if (matches(include_[i], p)) {
      include_hits[i]++;
      any = true;
    }
  if (!any)
    return false;
  // An exclude glob wins over an include glob, but the include hits counted above stay.
  for (const std::string &g : exclude_)
    if (matches(g, p))
      return false;
  chosen++;
  return true;
}

// include must be the list the constructor got, because include_hits follows its order and the
// message quotes the pattern as typed, leading slash included.
std::vector<std::string> glob_filter::complaints(const std::vector<std::string> &include) const {
  std::vector<std::string> out;
  if (include_.empty() && exclude_.empty())
    return out;
  if (seen == 0)
    return out;
  if (chosen == 0) {
    out.push_back("the --include/--exclude patterns choose none of the " + std::to_string(seen) +
                  " files found (they match the path that scan --json shows)");
    return out;
  }
  for (size_t i = 0; i < include_hits.size() && i < include.size(); i++)
    if (include_hits[i] == 0)
      out.push_back("--include '" + text_escape(include[i]) + "' matches none of the " + std::to_string(seen) +
                    " files found");
  return out;
}

void cli_check_wanted(catalogue &cat, const cli_args &args) {
  glob_filter filter(args.include, args.exclude, args.ignore_case);
  cat.check_entries([&](const std::string &, const file_entry *e) { return filter.wanted(e->name ? e->name : ""); },
                    [&](const std::string &folder, const carve_result_t *r) {
                      return filter.wanted(folder + "/" + r->name);
                    });
  for (const std::string &line : filter.complaints(args.include))
    std::fprintf(stderr, "kovrinta: %s\n", line.c_str());
}
