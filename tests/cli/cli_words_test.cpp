// What the command line says: refusals of a TARGET, the globs of recover, the progress line, the
// help texts, info --json, escaped names, and the device list with a loop device.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

// Quotes one word for the shell that run_command's command lines go through. The word itself must
// hold no single quote, since that would end the quoting early.
std::string shq(const std::string &s) { return "'" + s + "'"; }

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string read_text(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// getline drops the newline, and a closing newline adds no empty last line: "a\nb\n" gives two
// lines. A '\r' stays inside its line, which the progress test relies on.
std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    out.push_back(line);
  return out;
}

// Runs kovrinta with args (and an environment prefix); stdout and stderr apart.
struct run_result {
  // The exit status as run_command returns it; 1 stands for a refusal in the tests below.
  int rc;
  std::string out, err;
};
// args is pasted into the command line as it stands, so callers quote paths and globs themselves.
// env goes in front of the program, with a blank added only when it is not empty. The stderr file
// has the same name for every run and the redirection truncates it, so it is read back before the
// next run can replace it.
run_result kovrinta(const std::string &args, const std::string &env = "") {
  const std::string err_file = scratch_dir("cli-words-stderr") + "/stderr.txt";
  run_result r;
  r.rc = run_command(env + (env.empty() ? "" : " ") + KOVRINTA_CLI + std::string(" ") + args + " 2>" + shq(err_file),
                     &r.out);
  r.err = read_text(err_file);
  return r;
}

// A line that does not parse fails the test but does not stop it; the message shows the line.
Json::Value json_of(const std::string &line) {
  Json::Value v;
  EXPECT_TRUE(parse_json_text(line, &v)) << line;
  return v;
}

// Every line of stdout has to parse, so a stray word among the JSON fails the test. The summary
// comes last, which is why callers take back() for it.
std::vector<Json::Value> json_lines(const std::string &out) {
  std::vector<Json::Value> v;
  for (const std::string &l : lines_of(out))
    v.push_back(json_of(l));
  return v;
}

// The path a found file is matched by: the fs path, or a carved file's folder and name.
std::string listed_path(const Json::Value &l) {
  // The two forms differ at the front: a file-system path starts with '/', as in "/Documents/...",
  // while a carved path starts with the image name and has no leading slash.
  return l["stage"] == "fs" ? l["path"].asString() : l["folder"].asString() + "/" + l["name"].asString();
}

// The unsigned char parameter keeps tolower defined for bytes above 127, which the UTF-8 folder
// names contain.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return (char)std::tolower(c); });
  return s;
}

} // namespace

TEST(CliTarget, RefusalsSayWhatIsWrong) {
  const std::string dir = scratch_dir("cli-targets");
  write_file_bytes(dir + "/empty.img", {});
  fs::create_directories(dir + "/folder.img");
  struct row {
    std::string target, reason;
  } rows[] = {
      {dir + "/folder.img", "is a directory"},
      {dir + "/empty.img", "is empty"},
      {"/dev/null", "is not a regular file or block device"},
      {dir + "/missing.img", "No such file or directory"},
  };
  // Each target is tried with all three commands, twelve runs in all, because the refusal must
  // read the same whichever command opens the target.
  for (const row &r : rows)
    for (const std::string command : {"info", "scan", "recover"}) {
      SCOPED_TRACE(command + " " + r.target);
      // Only recover is given an output folder. It is never created here, so finding it after a
      // run means recover wrote before it looked at the target.
      const run_result res = kovrinta(command + " " + shq(r.target) + (command == "recover" ? " --out " + shq(dir + "/out") : ""));
      EXPECT_EQ(res.rc, 1);
      // stderr is compared whole, so a second message would fail too. For /dev/null the line ends
      // "is not a regular file or block device (a character device)".
      EXPECT_EQ(res.err, "kovrinta: cannot open " + r.target + ": " + r.reason + (r.target == "/dev/null" ? " (a character device)" : "") + "\n");
      EXPECT_EQ(res.out, "");
      EXPECT_FALSE(fs::exists(dir + "/out")); // refused before anything was written
    }
  // Root may read a file whatever its mode bits say, so the refusal can only be provoked as
  // another user.
  if (::geteuid() != 0) {
    // The file has content, so it cannot be refused for being empty before its permissions matter.
    write_file_bytes(dir + "/locked.img", std::vector<uint8_t>(4096, 1));
    ::chmod((dir + "/locked.img").c_str(), 0);
    const run_result res = kovrinta("info " + shq(dir + "/locked.img"));
    EXPECT_EQ(res.rc, 1);
    EXPECT_EQ(res.err, "kovrinta: cannot open " + dir + "/locked.img: Permission denied\n");
  }
}

TEST(CliHelp, EveryCommandDescribesItsOptionsModesStagesExitCodesAndAnExample) {
  const std::vector<std::string> scan_options = {"--mode", "--stage", "--partition", "--json", "--log",
                                                 "--quiet", "--progress", "--help"};
  // recover must describe everything scan does plus its own four options, so the list starts as a
  // copy.
  std::vector<std::string> recover_options = scan_options;
  for (const char *o : {"--out", "--include", "--exclude", "--ignore-case"})
    recover_options.push_back(o);
  // The blanks around fs, deep and both tie the match to a listed word; without them "fs" could be
  // found inside some other text.
  const std::vector<std::string> modes_stages = {"deleted", "recycle", "formatted", "usb", "full", "partition",
                                                 "  fs ", "  deep ", "  both "};
  struct row {
    std::string command;
    std::vector<std::string> wanted;
  } rows[] = {
      {"scan", scan_options},
      {"recover", recover_options},
      {"info", {"--json", "\"partitions\""}},
      {"devices", {"--mode", "backing file", "permission denied", "no media"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.command);
    const run_result res = kovrinta(r.command + " --help");
    ASSERT_EQ(res.rc, 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix and does not
    // search the whole text.
    EXPECT_EQ(res.out.rfind("usage: kovrinta " + r.command, 0), 0u) << res.out;
    std::vector<std::string> wanted = r.wanted;
    wanted.push_back("exit status:");
    wanted.push_back("example:\n  kovrinta " + r.command);
    // Modes and stages are wanted only from the two commands that scan; info and devices are held
    // to their own rows.
    if (r.command == "scan" || r.command == "recover")
      wanted.insert(wanted.end(), modes_stages.begin(), modes_stages.end());
    for (const std::string &w : wanted)
      EXPECT_NE(res.out.find(w), std::string::npos) << "missing \"" << w << "\"";
    // The same text wherever --help stands, and through "help COMMAND".
    EXPECT_EQ(kovrinta(r.command + " somewhere.img --json --help").out, res.out);
    // Comparing with the first output byte for byte means the help texts cannot drift apart
    // between the two ways of asking.
    EXPECT_EQ(kovrinta("help " + r.command).out, res.out);
  }
  const run_result recover = kovrinta("recover --help");
  // Exit status 2 is looked for in recover's help alone, as the status for a partly failed export.
  EXPECT_NE(recover.out.find("  2  some files failed to export"), std::string::npos);

  const run_result version = kovrinta("--version");
  EXPECT_EQ(version.rc, 0);
  EXPECT_TRUE(version.out.rfind("kovrinta ", 0) == 0 && version.out.find('.') != std::string::npos) << version.out;
  // Exactly one newline: the version is a single line that a script can read whole.
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1);
  // An option that exists but belongs to another command gets its own message, unlike the unknown
  // option below, which points to the help.
  const run_result misplaced = kovrinta("scan x.img --include '*.jpg'");
  EXPECT_EQ(misplaced.rc, 1);
  EXPECT_EQ(misplaced.err, "kovrinta: --out, --include and --exclude belong to kovrinta recover\n");
  const run_result bad = kovrinta("scan x.img --frobnicate");
  EXPECT_EQ(bad.rc, 1);
  EXPECT_NE(bad.err.find("unknown option --frobnicate (try kovrinta scan --help)"), std::string::npos) << bad.err;
}

TEST(CliInfo, JsonParsesBackWithTheTableTheDiskAndEachPartition) {
  struct part {
    uint64_t offset;
    const char *kind, *label;
  };
  // The mbr-disk partitions start at 1 MiB (1048576) and 81 MiB (84934656). The fat12 image has no
  // partition table, so the whole image is reported as one partition at offset 0 with the table
  // named "None".
  struct row {
    const char *fixture, *table;
    std::vector<part> parts;
  } rows[] = {
      {"mbr-disk", "Intel", {{1048576, "FAT32", "SYSTEM"}, {84934656, "NTFS", "DATA"}}},
      {"fat12", "None", {{0, "FAT12", "FLOPPY01"}}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.fixture);
    REQUIRE_FIXTURE(image, r.fixture);
    const run_result res = kovrinta("info " + shq(image) + " --json");
    ASSERT_EQ(res.rc, 0) << res.err;
    // The document must be one line, as the whole output is handed to json_of next.
    ASSERT_EQ(std::count(res.out.begin(), res.out.end(), '\n'), 1) << res.out;
    const Json::Value v = json_of(res.out);
    EXPECT_EQ(v["table"].asString(), r.table);
    EXPECT_EQ(v["disk"]["size"].asUInt64(), (uint64_t)fs::file_size(image));
    EXPECT_EQ(v["disk"]["sector_size"].asUInt(), 512u);
    EXPECT_NE(v["disk"]["description"].asString().find(image), std::string::npos);
    ASSERT_EQ(v["partitions"].size(), r.parts.size());
    for (unsigned i = 0; i < r.parts.size(); i++) {
      const Json::Value &p = v["partitions"][i];
      // The index counts from 1, and the same number is what --partition takes in the scan below.
      EXPECT_EQ(p["index"].asUInt(), i + 1);
      EXPECT_EQ(p["offset"].asUInt64(), r.parts[i].offset);
      EXPECT_EQ(p["kind"].asString(), r.parts[i].kind);
      EXPECT_EQ(p["label"].asString(), r.parts[i].label);
      // The description has to begin with the kind, so a FAT32 partition's info starts with
      // "FAT32".
      EXPECT_EQ(p["info"].asString().rfind(r.parts[i].kind, 0), 0u) << p["info"].asString();
      // The partition a scan reports is the same record.
      const run_result scan =
          kovrinta("scan " + shq(image) + " --stage fs --json --quiet --partition " + std::to_string(i + 1));
      // With --quiet and --json the last line of the scan carries the summary, which repeats the
      // record of the scanned partition.
      const Json::Value s = json_lines(scan.out).back()["summary"]["partition"];
      for (const char *key : {"offset", "size", "kind", "info", "label"})
        EXPECT_EQ(s[key], p[key]) << key;
    }
  }
}

TEST(CliText, ControlCharactersInNamesAreEscapedInTextAndKeptInJson) {
  if (!have_program("mkfs.fat") || !have_program("mcopy"))
    GTEST_SKIP() << "mkfs.fat or mcopy missing (dosfstools, mtools)";
  const std::string dir = scratch_dir("cli-control-names");
  const std::string image = dir + "/names.img";
  std::string log;
  // mkfs.fat -C creates the image file itself and counts in blocks of 1024 bytes, so 2048 makes a
  // 2 MiB image.
  ASSERT_EQ(run_command("mkfs.fat -C " + shq(image) + " 2048 2>&1", &log), 0) << log;
  write_file_bytes(dir + "/src.txt", std::vector<uint8_t>(3000, 'x'));
  // Long names hold the placeholders Q, R and S, patched below into a newline, \x01 and ESC.
  for (const char *name : {"aQbRc.txt", "eSc-name.txt"})
    ASSERT_EQ(run_command("mcopy -i " + shq(image) + " " + shq(dir + "/src.txt") + " ::" + name + " 2>&1", &log), 0)
        << log;
  std::vector<uint8_t> bytes = read_file_bytes(image);
  // Long FAT names are stored as UTF-16LE, so each ASCII letter is followed by a zero byte and the
  // needle is built the same way. A directory entry holds the first five characters of its name
  // part in one run, so a needle of at most five from the start of the name is unbroken on disk;
  // "aQbRc" uses all five.
  auto patch = [&](const std::string &from, const std::vector<uint8_t> &to) {
    std::vector<uint8_t> needle;
    for (char c : from) {
      needle.push_back((uint8_t)c);
      needle.push_back(0);
    }
    auto it = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(it, bytes.end()) << from;
    // Only the low byte of each character is replaced, at every second position: in "aQbRc" the Q
    // is character 1 and lies at byte offset 2. The replacement must be as long as the text
    // searched for.
    for (size_t i = 0; i < to.size(); i++)
      *(it + 2 * (std::ptrdiff_t)i) = to[i];
  };
  patch("aQbRc", {'a', '\n', 'b', 0x01, 'c'});
  patch("eSc", {'e', 0x1B, 'c'});
  write_file_bytes(image, bytes);

  const run_result text = kovrinta("scan " + shq(image) + " --stage fs --quiet");
  ASSERT_EQ(text.rc, 0) << text.err;
  const std::vector<std::string> lines = lines_of(text.out);
  ASSERT_EQ(lines.size(), 3u) << text.out; // two files and the closing line: no name split a line
  // The expected text holds a backslash and an n, and for the other bytes a backslash, an x and
  // two lower-case hex digits; the raw bytes themselves must not reach the output.
  EXPECT_NE(text.out.find("names.img/a\\nb\\x01c.txt\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("names.img/e\\x1bc-name.txt\n"), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.out.find('\x01'), std::string::npos);

  // The parser undoes JSON's own escaping, so the names compared below are the raw ones, control
  // characters included.
  const run_result json = kovrinta("scan " + shq(image) + " --stage fs --quiet --json");
  std::set<std::string> names;
  for (const Json::Value &l : json_lines(json.out))
    if (l.isMember("stage"))
      names.insert(l["name"].asString());
  // The literals are split because c is a hex digit: "\x01c" in one piece would be read as a
  // single longer escape.
  EXPECT_EQ(names, (std::set<std::string>{"a\nb\x01" "c.txt", "e\x1b" "c-name.txt"}));
}

TEST(CliRecover, GlobsMatchTheListedPathWithOrWithoutTheLeadingSlash) {
  REQUIRE_FIXTURE(image, "fat16");
  const run_result listing = kovrinta("scan " + shq(image) + " --json --quiet");
  ASSERT_EQ(listing.rc, 0);
  std::vector<std::string> paths;
  // Records of files carry a stage and the summary does not, so this leaves the summary out of the
  // count.
  for (const Json::Value &l : json_lines(listing.out))
    if (l.isMember("stage"))
      paths.push_back(listed_path(l));
  auto count = [&](const std::function<bool(const std::string &)> &pred) {
    return (unsigned)std::count_if(paths.begin(), paths.end(), pred);
  };
  auto starts = [](const std::string &p, const std::string &prefix) { return p.rfind(prefix, 0) == 0; };
  auto ends = [](const std::string &p, const std::string &suffix) {
    return p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0;
  };
  // The folder of carved JPEGs as listed, without a leading slash; the rows below try it both
  // ways.
  const std::string deep_jpg = "fat16.img 深度扫描结果/图像/jpg/";
  const unsigned documents = count([&](const std::string &p) { return starts(p, "/Documents/"); });
  const unsigned jpg_any_case = count([&](const std::string &p) { return ends(lower(p), ".jpg"); });
  // The suffix is tested on whole paths with folders in them, so '*' in a glob is expected to run
  // across '/'.
  const unsigned upper_jpg = count([&](const std::string &p) { return ends(p, ".JPG"); });
  const unsigned temp = count([&](const std::string &p) { return starts(p, "/Temp/"); });
  const unsigned carved_jpg = count([&](const std::string &p) { return starts(p, deep_jpg); });
  // These guards keep the rows meaningful. With no Temp files, for instance, an ignored --exclude
  // would give the right count; and if every .jpg were upper case, --ignore-case would change
  // nothing.
  ASSERT_GT(documents, 0u);
  ASSERT_GT(jpg_any_case, upper_jpg);
  ASSERT_GT(temp, 0u);
  ASSERT_GT(carved_jpg, 0u);
  // The expected numbers come from the scan listing, so recover is measured against what scan
  // shows. An exclude leaves the total less its matches: 100 files with 7 in Temp would export 93.
  struct row {
    std::string options;
    unsigned expected;
  } rows[] = {
      {"--include '/Documents/*'", documents},
      {"--include 'Documents/*'", documents},
      {"--include '*.JPG'", upper_jpg},
      {"--include '*.JPG' --ignore-case", jpg_any_case},
      {"--exclude '/Temp/*'", (unsigned)paths.size() - temp},
      {"--exclude 'temp/*' --ignore-case", (unsigned)paths.size() - temp},
      {"--include " + shq(deep_jpg + "*"), carved_jpg},
      {"--include " + shq("/" + deep_jpg + "*"), carved_jpg},
      {"--include '/no such folder/*'", 0},
  };
  int n = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.options);
    // Each row exports into a folder of its own, so no run meets the files of an earlier one.
    const std::string out = scratch_dir("cli-globs-" + std::to_string(n++));
    const run_result res = kovrinta("recover " + shq(image) + " --out " + shq(out) + " --json --quiet " + r.options);
    ASSERT_EQ(res.rc, 0) << res.err;
    const Json::Value s = json_lines(res.out).back()["summary"];
    EXPECT_EQ(s["exported"].asUInt(), r.expected);
    EXPECT_EQ(s["failed"].asUInt(), 0u);
    // Choosing nothing still exits with 0 and reports zero exported; only the stderr message, with
    // the total found, tells the user. It must stay away when something was chosen.
    const bool said = res.err.find("choose none of the " + std::to_string(paths.size()) + " files found") != std::string::npos;
    EXPECT_EQ(said, r.expected == 0) << res.err;
  }
  // One include of two that matches nothing is named.
  const run_result res = kovrinta("recover " + shq(image) + " --out " + shq(scratch_dir("cli-globs-two")) +
                                  " --json --quiet --include '/Documents/*' --include '*.nothing'");
  // Includes add up: the glob without a match takes nothing from the files the other one chose.
  EXPECT_EQ(json_lines(res.out).back()["summary"]["exported"].asUInt(), documents);
  EXPECT_NE(res.err.find("--include '*.nothing' matches none of the"), std::string::npos) << res.err;
}

TEST(CliProgress, TheLineEndsWithTheSummaryCountInTheLanguageOfTheLocale) {
  REQUIRE_FIXTURE(image, "ntfs");
  // The rows follow the usual order of locale variables: LC_ALL beats LC_MESSAGES, which beats
  // LANG, and an empty value counts as unset. So zh_TW in LC_MESSAGES wins over LANG=C, while
  // LC_ALL=C wins over LANG=zh_CN. An empty last_prefix means that no progress is expected at all.
  struct row {
    std::string env, options, last_prefix;
  } rows[] = {
      {"LC_ALL= LC_MESSAGES= LANG=C", "--progress", "scan finished: "},
      {"LC_ALL= LC_MESSAGES= LANG=zh_CN.UTF-8", "--progress", "扫描已完成！共发现文件数: "},
      {"LC_ALL= LC_MESSAGES=zh_TW.UTF-8 LANG=C", "--progress", "扫描已完成！共发现文件数: "},
      {"LC_ALL=C LC_MESSAGES= LANG=zh_CN.UTF-8", "--progress", "scan finished: "},
      {"LC_ALL= LC_MESSAGES= LANG=C", "", ""},                   // stderr is not a terminal
      {"LC_ALL= LC_MESSAGES= LANG=C", "--progress --quiet", ""}, // --quiet wins
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.env + " " + r.options);
    // Going through env sets all three variables for this run alone, whatever locale the tests
    // themselves run in.
    const run_result res = kovrinta("scan " + shq(image) + " --json " + r.options, "env " + r.env);
    ASSERT_EQ(res.rc, 0) << res.err;
    const Json::Value s = json_lines(res.out).back()["summary"];
    const unsigned files = s["fs_files"].asUInt() + s["deep_files"].asUInt();
    const std::vector<std::string> lines = lines_of(res.err);
    // Without progress stderr must be entirely empty, not merely lack the closing line.
    if (r.last_prefix.empty()) {
      EXPECT_EQ(res.err, "");
      continue;
    }
    ASSERT_GE(lines.size(), 2u) << res.err; // at least the first moment and the end
    // The first byte tells the language: the English prefix starts with 's', the Chinese one with
    // a byte above 127. With 12 files the English line must begin "scan finished: 12 files found
    // in "; the time after it varies and is not compared.
    EXPECT_EQ(lines.back().rfind(r.last_prefix + std::to_string(files) + (r.last_prefix[0] == 's' ? " files found in " : "  共用时间: "), 0), 0u)
        << lines.back();
    for (const std::string &l : lines)
      EXPECT_EQ(l.find('\r'), std::string::npos); // not a terminal: whole lines
  }
}

TEST(CliDevices, ALoopDeviceBoundToAnImageIsListedScannedAndKeptUnchanged) {
  if (::geteuid() != 0 || !fs::exists("/dev/loop-control") || !have_program("losetup"))
    GTEST_SKIP() << "a loop device needs root, /dev/loop-control and losetup";
  REQUIRE_FIXTURE(fixture, "fat12");
  const std::string dir = scratch_dir("cli-loop");
  const std::string image = dir + "/card.img";
  // The loop device is bound to a copy, so the shared fixture is never attached.
  fs::copy_file(fixture, image);
  std::string loop;
  // losetup picks a free device, prints its name and binds it read-only (-r). A machine that
  // refuses this skips the test instead of failing it.
  if (run_command("losetup -f --show -r " + shq(image) + " 2>/dev/null", &loop) != 0 || loop.empty())
    GTEST_SKIP() << "losetup could not bind " << image << " (no free loop device on this machine)";
  // The name comes with a newline, which would break the commands it is pasted into, so it goes
  // before the guard copies the name.
  loop.erase(loop.find_last_not_of("\n") + 1);
  // A failed ASSERT returns from the test at once; the destructor still detaches the device then,
  // so none stays bound.
  struct detach {
    std::string dev;
    ~detach() {
      std::string ignored;
      run_command("losetup -d " + dev + " 2>&1", &ignored);
    }
  } guard{loop};
  const std::string name = loop.substr(loop.rfind('/') + 1);
  const std::string before = sha256_file(image);
  for (const char *mode : {"full", "partition"}) {
    SCOPED_TRACE(mode);
    const run_result res = kovrinta(std::string("devices --mode ") + mode);
    ASSERT_EQ(res.rc, 0);
    std::string row;
    // The blank after the name matters: without it "loop1" would also match the row of "loop10".
    for (const std::string &l : lines_of(res.out))
      if (l.rfind(name + " ", 0) == 0)
        row = l;
    ASSERT_FALSE(row.empty()) << res.out;
    EXPECT_NE(row.find("image " + image), std::string::npos) << row;
    // The file system is expected in the row of full mode only; in partition mode just the backing
    // image is checked.
    if (std::string(mode) == "full") {
      EXPECT_NE(row.find(" FAT12 "), std::string::npos) << row;
    }
  }
  const run_result info = kovrinta("info " + loop + " --json");
  ASSERT_EQ(info.rc, 0) << info.err;
  EXPECT_EQ(json_of(info.out)["partitions"][0]["kind"].asString(), "FAT12");
  const run_result scan = kovrinta("scan " + loop + " --stage fs --json --quiet");
  ASSERT_EQ(scan.rc, 0) << scan.err;
  EXPECT_GT(json_lines(scan.out).back()["summary"]["fs_files"].asUInt(), 0u);
  // The hash covers listing, info and scan together: none of them may have altered the image
  // behind the device.
  EXPECT_EQ(sha256_file(image), before);
}
