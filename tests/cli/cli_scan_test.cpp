// kovrinta scan and kovrinta recover on the shared fixtures: what the manifests expect is exported
// byte-exact, the summary matches the files written, times are kept, and the image never changes.
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Runs the command-line program through the shell and judges it from outside: by exit status, by
// the JSON lines it prints and by the files it leaves on disk. A test builds a command with its
// paths quoted by shq, runs it here, and turns the captured text into values with json_lines,
// whose last element carries the summary. The manifest-driven recover tests then hash the export
// folder with hashes_below and look the manifest's sha256 values up in that map, so files are
// matched by content and not by name.
int kovrinta(const std::string &args, std::string *out) {
  return run_command(std::string(KOVRINTA_CLI) + " " + args, out);
}

bool parse_json(const std::string &text, Json::Value &v) { return parse_json_text(text, &v); }

// Keeps one value for each output line, in order, so that back() is the summary and size() can be
// compared with file counts.
std::vector<Json::Value> json_lines(const std::string &out) {
  std::vector<Json::Value> lines;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    Json::Value v;
    // Not fatal: a line that does not parse fails the test but is still pushed, so the line counts
    // stay right.
    EXPECT_TRUE(parse_json(line, v)) << line;
    lines.push_back(v);
  }
  return lines;
}

// Quotes a word for the shell, so that spaces and non-ASCII names arrive unchanged. The word
// itself must hold no single quote, which would end the quoting.
std::string shq(const std::string &s) { return "'" + s + "'"; }

// sha256 -> paths of every file below dir.
std::map<std::string, std::vector<std::string>> hashes_below(const std::string &dir, size_t *count) {
  std::map<std::string, std::vector<std::string>> m;
  *count = 0;
  // The directory iterator throws on a missing folder; with this check a run that exported nothing
  // gives an empty map and a count of 0.
  if (fs::exists(dir))
    for (const auto &e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file()) {
        (*count)++;
        // Files with equal content share one key: two identical files raise the count to 2 but
        // leave one entry with two paths. Compare totals with the count, not with the map's size.
        m[sha256_file(e.path().string())].push_back(e.path().string());
      }
  return m;
}

// Modification time in whole seconds, or -1 when the file cannot be read by stat.
int64_t mtime_of(const std::string &path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 ? (int64_t)st.st_mtime : -1;
}

// The carved families whose every expected file must come out byte-exact.
const std::set<std::string> carved_families = {"jpg", "zip", "docx", "xlsx", "doc", "xls", "ppt", "pdf",
                                               "html", "mp4", "mov", "avi", "wav", "mp3", "7z", "bz2", "bmp",
                                               "flac", "ogg", "gif", "gz", "png", "db", "tar", "tif", "ttf",
                                               "xz"};

std::string without_colons(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ':'), s.end());
  return s;
}

} // namespace

TEST(CliRecover, EveryFixtureExportsWhatItsManifestExpects) {
  const char *const names[] = {"fat12", "fat16", "fat32", "exfat", "ntfs", "mbr-disk", "gpt-disk", "raw-carve",
                               "formatted"};
  // Counts the time comparisons really made; at 0 the test ends as skipped instead of passing
  // without having compared a time.
  int dated_files = 0;
  for (const char *name : names) {
    SCOPED_TRACE(name);
    REQUIRE_FIXTURE(image, name);
    Json::Value manifest;
    ASSERT_TRUE(parse_json(fixture_manifest(name), manifest));
    // Taken before the first partition's run and compared after the last, so one pair of hashes
    // covers all the runs on this image.
    const std::string before = sha256_file(image);
    // A manifest that lists no partitions still gets one run, as partition 1.
    const unsigned partitions = manifest["partitions"].size() == 0 ? 1 : manifest["partitions"].size();
    // The manifest counts partitions from 0 and the command line from 1: part 0 is asked for as
    // --partition 1.
    for (unsigned part = 0; part < partitions; part++) {
      SCOPED_TRACE("partition " + std::to_string(part + 1));
      // One folder per fixture and partition, because everything below the export folder is
      // counted and a shared one would mix the runs.
      const std::string dir = scratch_dir(std::string("recover-") + name + "-" + std::to_string(part));
      std::string out;
      const int rc = kovrinta("recover " + shq(image) + " --out " + shq(dir) + " --json --quiet --partition " +
                                  std::to_string(part + 1),
                              &out);
      ASSERT_EQ(rc, 0) << out;
      const std::vector<Json::Value> lines = json_lines(out);
      ASSERT_FALSE(lines.empty());
      const Json::Value summary = lines.back()["summary"];
      // A missing summary reads as null, so this stops the test before the fields below are taken
      // from it.
      ASSERT_TRUE(summary.isObject()) << out;
      const std::string export_dir = summary["out"].asString();
      EXPECT_EQ(export_dir, dir + "/沃岚数据恢复导出目录");
      size_t written = 0;
      const auto hashes = hashes_below(export_dir, &written);
      EXPECT_EQ(summary["failed"].asInt(), 0);
      EXPECT_EQ(summary["exported"].asUInt(), written);
      // No filter is given, so what was listed must equal what was written: 3 file-system files
      // and 5 carved ones mean 8 files on disk and, with the summary, 9 lines.
      EXPECT_EQ(summary["fs_files"].asUInt() + summary["deep_files"].asUInt(), written);
      EXPECT_EQ(lines.size(), written + 1);

      // Byte-exact: every file the manifest expects from this partition is among the exports.
      for (const Json::Value &f : manifest["files"]) {
        // A manifest file that names no partition belongs to the first run.
        const bool this_part = f["partition"].isNull() ? part == 0 : f["partition"].asUInt() == part;
        if (!this_part)
          continue;
        const bool fs_expected = f["fs_recoverable_expected"].asBool();
        // A type outside the carved families is not checked here, even when the manifest expects
        // it to be carved.
        const bool carve_expected =
            f["carve_expected"].asBool() && carved_families.count(f["type"].asString()) != 0;
        if (fs_expected || carve_expected) {
          // The map holds a hash at most once, so 1 means present, however many exported files
          // have that content.
          EXPECT_EQ(hashes.count(f["sha256"].asString()), 1u)
              << f["path"].asString() << (fs_expected ? " (file system)" : " (carved)");
        }
      }
      // The exported copies keep the times the listing and the carved headers gave them.
      for (const Json::Value &l : lines) {
        // The summary line has no stage, and an mtime of 0 means the entry has no time to compare.
        if (!l.isMember("stage") || l["mtime"].asInt64() == 0)
          continue;
        // Rebuilds the exported path from the listing: colons are dropped from the folder only, so
        // a folder "a:b" is looked up as "ab", while the name is used as listed.
        const std::string path = export_dir + "/" + without_colons(l["folder"].asString()) + "/" + l["name"].asString();
        if (!fs::exists(path))
          continue; // a name the export had to escape
        EXPECT_EQ(mtime_of(path), l["mtime"].asInt64()) << path;
        dated_files++;
      }
    }
    EXPECT_EQ(sha256_file(image), before); // scan and export never write to the image
  }
  if (dated_files == 0)
    GTEST_SKIP() << "no fixture was present";
}

// The full scan's line counts serve twice: they must agree with its own summary, and they are the
// reference for the runs of a single stage further down.
TEST(CliScan, JsonLinesAndSummary) {
  REQUIRE_FIXTURE(image, "fat16");
  std::string out;
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --json --quiet", &out), 0) << out;
  const std::vector<Json::Value> lines = json_lines(out);
  // At least one file besides the summary, or the loop below would check nothing.
  ASSERT_GE(lines.size(), 2u);
  unsigned fs_lines = 0, deep_lines = 0;
  // Leaves out the last line, the summary. Adding 1 to i avoids subtracting from an unsigned size.
  for (size_t i = 0; i + 1 < lines.size(); i++) {
    const Json::Value &l = lines[i];
    if (l["stage"] == "fs") {
      fs_lines++;
      EXPECT_EQ(deep_lines, 0u); // file-system files come first, as the catalogue files them
      for (const char *key : {"folder", "name", "path", "size", "mtime", "deleted", "inode"})
        EXPECT_TRUE(l.isMember(key)) << key;
      // rfind with position 0 tries the start of the string only, so a result of 0 means "begins
      // with".
      EXPECT_EQ(l["folder"].asString().rfind("fat16.img", 0), 0u);
    } else {
      ASSERT_EQ(l["stage"], "deep");
      deep_lines++;
      for (const char *key : {"folder", "name", "extension", "offset", "size", "length", "mtime"})
        EXPECT_TRUE(l.isMember(key)) << key;
      EXPECT_EQ(l["folder"].asString().rfind("fat16.img 深度扫描结果/", 0), 0u);
      EXPECT_LE(l["length"].asUInt64(), l["size"].asUInt64());
    }
  }
  const Json::Value s = lines.back()["summary"];
  EXPECT_EQ(s["target"].asString(), image);
  // The image is a bare volume: no partition table, and the file system starts at byte 0.
  EXPECT_EQ(s["table"].asString(), "None");
  EXPECT_EQ(s["partition"]["kind"].asString(), "FAT16");
  EXPECT_EQ(s["partition"]["offset"].asUInt64(), 0u);
  EXPECT_TRUE(s["partition"].isMember("info") && s["partition"].isMember("label") && s["partition"].isMember("size"));
  EXPECT_EQ(s["fs_files"].asUInt(), fs_lines);
  EXPECT_EQ(s["deep_files"].asUInt(), deep_lines);
  EXPECT_TRUE(s["elapsed_s"].isDouble());
  // This count belongs to recover; a scan writes no files and must not report it.
  EXPECT_FALSE(s.isMember("exported"));

  // One stage alone.
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --json --quiet --stage fs", &out), 0);
  const Json::Value fs_only = json_lines(out).back()["summary"];
  EXPECT_EQ(fs_only["fs_files"].asUInt(), fs_lines);
  EXPECT_EQ(fs_only["deep_files"].asUInt(), 0u);
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --json --quiet --stage deep", &out), 0);
  const Json::Value deep_only = json_lines(out).back()["summary"];
  EXPECT_EQ(deep_only["fs_files"].asUInt(), 0u);
  EXPECT_EQ(deep_only["deep_files"].asUInt(), deep_lines);
  // The deleted-files mode lists only deleted entries.
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --json --quiet --stage fs --mode deleted", &out), 0);
  for (const Json::Value &l : json_lines(out)) {
    // Passes over the summary line, which has no deleted flag.
    if (l.isMember("stage")) {
      EXPECT_TRUE(l["deleted"].asBool()) << l["path"].asString();
    }
  }
}

// The JPEGs found by carving match the include pattern too, so their absence shows that exclude
// wins and that it is matched against the folder as well as the name. The patterns are quoted to
// keep the shell from expanding them.
TEST(CliRecover, IncludeAndExcludeChooseTheFiles) {
  REQUIRE_FIXTURE(image, "fat16");
  const std::string dir = scratch_dir("recover-include");
  std::string out;
  ASSERT_EQ(kovrinta("recover " + shq(image) + " --out " + shq(dir) +
                         " --json --quiet --include '*.jpg' --exclude '*深度扫描结果*'",
                     &out),
            0)
      << out;
  const Json::Value s = json_lines(out).back()["summary"];
  size_t written = 0;
  hashes_below(s["out"].asString(), &written);
  // Fatal, since the loop below would otherwise prove nothing, or throw if the export folder did
  // not exist.
  ASSERT_GT(written, 0u);
  EXPECT_EQ(s["exported"].asUInt(), written);
  for (const auto &e : fs::recursive_directory_iterator(s["out"].asString()))
    if (e.is_regular_file()) {
      EXPECT_EQ(e.path().extension(), ".jpg") << e.path();
      EXPECT_EQ(e.path().string().find("深度扫描结果"), std::string::npos) << e.path();
    }
}

TEST(CliRecover, FailedExportsExitTwo) {
  REQUIRE_FIXTURE(image, "fat12");
  const std::string dir = scratch_dir("recover-blocked");
  // The export folder's name is taken by a file: nothing can be written below it.
  write_file_bytes(dir + "/沃岚数据恢复导出目录", {'x'});
  std::string out;
  // Status 2 tells failed exports from the usage and open errors, which end with 1; the summary is
  // still printed and counts the failures.
  EXPECT_EQ(kovrinta("recover " + shq(image) + " --out " + shq(dir) + " --json --quiet", &out), 2) << out;
  const Json::Value s = json_lines(out).back()["summary"];
  EXPECT_GT(s["failed"].asInt(), 0);
  EXPECT_EQ(s["exported"].asInt(), 0);
}

// The commands add 2>&1 so that error messages land in the captured text. Cases that need no image
// come first, ahead of the fixture requirement.
TEST(CliScan, UsageErrorsAndTargetsThatCannotBeScanned) {
  std::string out;
  EXPECT_EQ(kovrinta("scan 2>&1", &out), 1);
  EXPECT_EQ(kovrinta("scan /nonexistent/disk.img 2>&1", &out), 1);
  EXPECT_NE(out.find("cannot open /nonexistent/disk.img"), std::string::npos) << out;
  EXPECT_EQ(kovrinta("recover /nonexistent/disk.img 2>&1", &out), 1);
  // The target does not exist either, yet the output must name the missing option.
  EXPECT_NE(out.find("--out"), std::string::npos) << out;
  EXPECT_EQ(kovrinta("scan x --stage sideways 2>&1", &out), 1);
  REQUIRE_FIXTURE(image, "fat12");
  EXPECT_EQ(kovrinta("scan " + shq(image) + " --partition 4 --quiet 2>&1", &out), 1);
  EXPECT_NE(out.find("no partition 4"), std::string::npos) << out;
  // Plain output: one line per file and a closing line.
  ASSERT_EQ(kovrinta("scan " + shq(image) + " --quiet", &out), 0);
  EXPECT_NE(out.find("file-system files and"), std::string::npos) << out;
  // The plain listing shows the carved files under the same deep-scan folder name as the JSON
  // output.
  EXPECT_NE(out.find("fat12.img 深度扫描结果/图像/jpg/"), std::string::npos) << out;
  EXPECT_EQ(kovrinta("devices --mode partition", &out), 0);
}

// Checks two things for a carved file: that its bytes were exported exactly, and that the scan
// reported it at the offset where the manifest places it.
TEST(CliRecover, DeepStageExportsEveryExpectedCarvedFileByteExact) {
  unsigned checked = 0;
  for (const char *name : {"raw-carve", "formatted"}) {
    SCOPED_TRACE(name);
    REQUIRE_FIXTURE(image, name);
    Json::Value manifest;
    ASSERT_TRUE(parse_json(fixture_manifest(name), manifest));
    const std::string dir = scratch_dir(std::string("deep-") + name);
    std::string out;
    ASSERT_EQ(kovrinta("recover " + shq(image) + " --stage deep --out " + shq(dir) + " --json --quiet", &out), 0)
        << out;
    // Where each candidate starts, by the name the export gives it.
    std::map<std::string, uint64_t> start_of;
    // Keyed by name without the folder, so the lookup below relies on a name standing for one
    // candidate; a later line with the same name replaces the earlier one.
    for (const Json::Value &l : json_lines(out))
      if (l.isMember("stage"))
        start_of[l["name"].asString()] = l["offset"].asUInt64();
    size_t written = 0;
    const auto hashes = hashes_below(dir + "/沃岚数据恢复导出目录", &written);
    for (const Json::Value &f : manifest["files"]) {
      if (!f["carve_expected"].asBool() || carved_families.count(f["type"].asString()) == 0)
        continue;
      const auto it = hashes.find(f["sha256"].asString());
      // Not fatal, so one run reports all the missing files; the iterator therefore has to be
      // tested again before it is used.
      EXPECT_NE(it, hashes.end()) << f["type"].asString() << " " << f["path"].asString() << " ("
                                  << f["size"].asUInt64() << " bytes at " << f["offsets"][0]["offset"].asUInt64()
                                  << ") was not exported byte-exact";
      if (it != hashes.end()) {
        // The path leads from content back to the listing: hash to exported file, file name to
        // reported offset.
        const std::string exported = fs::path(it->second.front()).filename().string();
        // Only the first of the manifest's offsets is compared, the place where the file begins. A
        // name absent from the listing reads as offset 0.
        EXPECT_EQ(start_of[exported], f["offsets"][0]["offset"].asUInt64()) << exported;
      }
      // Counts found and missing files alike, so the skip below is reached only when no expected
      // file was looked for.
      checked++;
    }
  }
  if (checked == 0)
    GTEST_SKIP() << "no fixture was present";
}
