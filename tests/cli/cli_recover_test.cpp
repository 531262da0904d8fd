// kovrinta recover as a user meets it on small images made here: an output that fills up or refuses
// large files, a disk with two partitions (and "--partition all"), names that had to be made safe,
// and an --out that cannot take the export.
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/fixtures.h"

namespace fs = std::filesystem;

namespace {

const char *const EXPORT_FOLDER = "/沃岚数据恢复导出目录";

std::string shq(const std::string &s) { return "'" + s + "'"; }

struct run_result {
  int rc;
  std::string out; // standard output
  std::string err; // standard error
  std::vector<Json::Value> lines;
  std::vector<Json::Value> summaries;
};

// Runs "prefix kovrinta args" through the shell, standard error kept apart.
run_result recover(const std::string &args, const std::string &prefix = "") {
  const std::string err_file = scratch_dir("stderr") + "/err";
  run_result r;
  r.rc = run_command(prefix + std::string(KOVRINTA_CLI) + " recover " + args + " 2>" + shq(err_file), &r.out);
  const std::vector<uint8_t> err = read_file_bytes(err_file);
  r.err.assign(err.begin(), err.end());
  std::istringstream in(r.out);
  std::string line;
  while (std::getline(in, line)) {
    Json::Value v;
    if (!parse_json_text(line, &v) || !v.isObject())
      continue;
    if (v.isMember("summary"))
      r.summaries.push_back(v["summary"]);
    else
      r.lines.push_back(v);
  }
  return r;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    n++;
  return n;
}

std::vector<uint8_t> pseudo_random(size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  for (uint8_t &b : v) {
    seed = seed * 1103515245u + 12345u;
    b = (uint8_t)(seed >> 16);
  }
  return v;
}

std::vector<uint8_t> text_bytes(const std::string &s) { return std::vector<uint8_t>(s.begin(), s.end()); }

std::vector<uint8_t> sample(const std::string &relative) {
  return read_file_bytes(std::string(KOVRINTA_SOURCE_DIR) + "/tests/samples/" + relative);
}

// Relative path -> sha256 of every file below dir.
std::map<std::string, std::string> files_below(const std::string &dir) {
  std::map<std::string, std::string> m;
  if (fs::exists(dir))
    for (const auto &e : fs::recursive_directory_iterator(dir))
      if (e.is_regular_file())
        m[fs::relative(e.path(), dir).string()] = sha256_file(e.path().string());
  return m;
}

// A FAT image of size_kib KiB made by mkfs.vfat; files (image path -> content) copied in by mcopy,
// folders made by mmd. at is the partition's byte offset in the image ("" = the whole image).
bool fat_volume(const std::string &image, const std::string &at, const std::map<std::string, std::vector<uint8_t>> &files,
                std::string *why) {
  const std::string target = shq(image + (at.empty() ? "" : "@@" + at));
  const std::string src = scratch_dir("fat-src");
  int k = 0;
  for (const auto &[path, bytes] : files) {
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
      run_command("mmd -D s -i " + target + " " + shq("::" + path.substr(0, slash)) + " 2>/dev/null", nullptr);
    const std::string local = src + "/" + std::to_string(k++);
    write_file_bytes(local, bytes);
    std::string out;
    if (run_command("mcopy -i " + target + " " + shq(local) + " " + shq("::" + path) + " 2>&1", &out) != 0) {
      *why = "mcopy failed: " + out;
      return false;
    }
  }
  return true;
}

bool have_fat_tools(std::string *why) {
  for (const char *tool : {"mkfs.vfat", "mcopy", "mmd", "sfdisk"})
    if (!have_program(tool)) {
      *why = std::string(tool) + " is not installed";
      return false;
    }
  return true;
}

#define REQUIRE_FAT_TOOLS()                                                                                           \
  do {                                                                                                                \
    std::string why_;                                                                                                 \
    if (!have_fat_tools(&why_))                                                                                       \
      GTEST_SKIP() << why_;                                                                                           \
  } while (0)

// A one-volume FAT image with files of both kinds: small ones and ones too large for the outputs
// below, and a small and a large picture the deep stage finds again.
std::string mixed_image(std::map<std::string, std::string> *small_hashes) {
  const std::string dir = scratch_dir("mixed");
  const std::string image = dir + "/mixed.img";
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"small.txt", text_bytes("a few bytes\n")},
      {"small.png", sample("images/small.png")},
      {"big.bin", pseudo_random(40000, 7)},
      {"noise.png", sample("images/noise.png")},
  };
  std::string why;
  EXPECT_EQ(run_command("truncate -s 8M " + shq(image) + " && mkfs.vfat " + shq(image) + " >/dev/null", nullptr), 0);
  EXPECT_TRUE(fat_volume(image, "", files, &why)) << why;
  for (const auto &[name, bytes] : files)
    if (bytes.size() <= 4096)
      (*small_hashes)[sha256_bytes(bytes.data(), bytes.size())] = name;
  return image;
}

// What an export onto an output that takes files of up to 4 KiB (and refuses anything above 8 KiB)
// must leave: every small file byte-exact, every large one counted as failed and gone, no partial
// file anywhere, exit 2, and the reason said once on stderr.
void expect_honest_failures(const run_result &r, const std::string &export_dir,
                            const std::map<std::string, std::string> &small_hashes, const std::string &reason) {
  EXPECT_EQ(r.rc, 2) << r.out << r.err;
  ASSERT_EQ(r.summaries.size(), 1u) << r.out;
  const Json::Value &s = r.summaries[0];
  int small = 0, large = 0;
  for (const Json::Value &l : r.lines) {
    const uint64_t length = l["stage"] == "deep" ? l["length"].asUInt64() : l["size"].asUInt64();
    EXPECT_TRUE(length <= 4096 || length > 8192) << l["name"].asString() << " " << length;
    (length <= 4096 ? small : large)++;
  }
  EXPECT_GT(small, 0);
  EXPECT_GT(large, 0);
  EXPECT_EQ(s["exported"].asInt(), small);
  EXPECT_EQ(s["failed"].asInt(), large);
  const auto files = files_below(export_dir);
  EXPECT_EQ(files.size(), (size_t)small);
  for (const auto &[path, hash] : files)
    EXPECT_EQ(small_hashes.count(hash), 1u) << path << " is not a whole copy of a small file";
  for (const auto &e : fs::directory_iterator(export_dir))
    EXPECT_EQ(e.path().filename().string().rfind(".kovrinta", 0), std::string::npos) << e.path();
  EXPECT_EQ(count_of(r.err, "files could not be exported: " + reason + "\n") +
                count_of(r.err, "file could not be exported: " + reason + "\n"),
            1u)
      << r.err;
}

// A tmpfs mounted for the life of the object (root only).
class tmpfs_mount {
public:
  tmpfs_mount(const std::string &dir, const std::string &options, unsigned long flags = 0) : dir_(dir) {
    fs::create_directories(dir);
    if (::mount("tmpfs", dir.c_str(), "tmpfs", flags, options.c_str()) == 0)
      mounted_ = true;
    else
      why_ = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~tmpfs_mount() {
    if (mounted_)
      ::umount2(dir_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string &why() const { return why_; }

private:
  std::string dir_;
  bool mounted_ = false;
  std::string why_;
};

} // namespace

TEST(CliRecoverFull, ExportOntoAFullFileSystemFailsWhatDoesNotFit) {
  REQUIRE_FAT_TOOLS();
  std::map<std::string, std::string> small_hashes;
  const std::string image = mixed_image(&small_hashes);
  for (const char *stage : {"fs", "deep"}) {
    SCOPED_TRACE(stage);
    // Two pages: the small files of one stage fit, nothing of more than 8 KiB ever does.
    const std::string mnt = scratch_dir(std::string("full-") + stage);
    tmpfs_mount m(mnt, "size=8k");
    if (!m.mounted())
      GTEST_SKIP() << m.why();
    const run_result r = recover(shq(image) + " --out " + shq(mnt + "/out") + " --json --quiet --stage " + stage);
    expect_honest_failures(r, mnt + "/out" + EXPORT_FOLDER, small_hashes, "No space left on device");
  }
}

TEST(CliRecoverFull, FileSizeLimitFailsTheFilesAboveIt) {
  REQUIRE_FAT_TOOLS();
  std::map<std::string, std::string> small_hashes;
  const std::string image = mixed_image(&small_hashes);
  const std::string out = scratch_dir("size-limit");
  // A limit of 8 blocks (4 or 8 KiB, by the shell's block size); writes past it fail with EFBIG.
  const run_result r = recover(shq(image) + " --out " + shq(out) + " --json --quiet", "trap '' XFSZ; ulimit -f 8; exec ");
  expect_honest_failures(r, out + EXPORT_FOLDER, small_hashes, "File too large");
}

TEST(CliRecoverPartitions, TwoFatPartitionsExportIntoTwoFoldersAndReRunsKeepEarlierFiles) {
  REQUIRE_FAT_TOOLS();
  const std::string dir = scratch_dir("two-parts");
  const std::string image = dir + "/two.img";
  ASSERT_EQ(run_command("truncate -s 20M " + shq(image) +
                            " && printf 'start=2048,size=16384,type=6\\nstart=18432,size=20480,type=6\\n' | sfdisk -q " +
                            shq(image) + " && mkfs.vfat --offset 2048 " + shq(image) + " 8192 >/dev/null 2>&1" +
                            " && mkfs.vfat --offset 18432 " + shq(image) + " 10240 >/dev/null 2>&1",
                        nullptr),
            0);
  // The same name on both partitions, with different contents: neither may replace the other.
  const std::map<std::string, std::vector<uint8_t>> first = {{"same.txt", text_bytes("first partition\n")},
                                                             {"docs/one.bin", pseudo_random(5000, 1)}};
  const std::map<std::string, std::vector<uint8_t>> second = {{"same.txt", text_bytes("second partition\n")},
                                                              {"two.bin", pseudo_random(7000, 2)}};
  std::string why;
  ASSERT_TRUE(fat_volume(image, std::to_string(2048 * 512), first, &why)) << why;
  ASSERT_TRUE(fat_volume(image, std::to_string(18432 * 512), second, &why)) << why;

  const std::string out = dir + "/out";
  const std::string export_dir = out + EXPORT_FOLDER;
  const run_result r = recover(shq(image) + " --partition all --stage fs --json --quiet --out " + shq(out));
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  ASSERT_EQ(r.summaries.size(), 2u) << r.out;
  EXPECT_EQ(r.summaries[0]["partition"]["offset"].asUInt64(), 2048u * 512);
  EXPECT_EQ(r.summaries[1]["partition"]["offset"].asUInt64(), 18432u * 512);
  std::map<std::string, std::string> expected;
  for (const auto &[folder, files] : {std::make_pair("two.img/", &first), std::make_pair("two.img (2)/", &second)})
    for (const auto &[path, bytes] : *files)
      expected[folder + path] = sha256_bytes(bytes.data(), bytes.size());
  EXPECT_EQ(files_below(export_dir), expected);
  // The listing names the folders the files went to.
  std::set<std::string> folders;
  for (const Json::Value &l : r.lines)
    folders.insert(l["folder"].asString());
  EXPECT_EQ(folders, (std::set<std::string>{"two.img", "two.img/docs", "two.img (2)"}));

  // A second run into the same folder keeps the first run's files; its own get " (2)".
  const run_result again = recover(shq(image) + " --partition all --stage fs --json --quiet --out " + shq(out));
  ASSERT_EQ(again.rc, 0) << again.out << again.err;
  for (const auto &[path, hash] : std::map<std::string, std::string>(expected)) {
    const size_t dot = path.rfind('.');
    expected[path.substr(0, dot) + " (2)" + path.substr(dot)] = hash;
  }
  EXPECT_EQ(files_below(export_dir), expected);

  // One partition asked for by number lands in the same folder as with "all".
  const std::string single = dir + "/single";
  ASSERT_EQ(recover(shq(image) + " --partition 2 --stage fs --quiet --out " + shq(single)).rc, 0);
  EXPECT_TRUE(fs::exists(single + EXPORT_FOLDER + "/two.img (2)/two.bin"));
}

TEST(CliRecoverPartitions, MbrFixtureAllPartitionsExportEveryExpectedFileByteExact) {
  REQUIRE_FIXTURE(image, "mbr-disk");
  const Json::Value manifest = fixture_manifest_json("mbr-disk");
  const std::string out = scratch_dir("mbr-all");
  const run_result r = recover(shq(image) + " --partition all --json --quiet --out " + shq(out));
  ASSERT_EQ(r.rc, 0) << r.out << r.err;
  ASSERT_EQ(r.summaries.size(), manifest["partitions"].size());
  // Partition k (from 0) has the folder of its drive text: "mbr-disk.img", "mbr-disk.img (2)", ...
  std::vector<std::set<std::string>> hashes(r.summaries.size());
  for (size_t k = 0; k < hashes.size(); k++) {
    const std::string folder = out + EXPORT_FOLDER + "/mbr-disk.img" + (k == 0 ? "" : " (" + std::to_string(k + 1) + ")");
    ASSERT_TRUE(fs::is_directory(folder)) << folder;
    for (const auto &[path, hash] : files_below(folder))
      hashes[k].insert(hash);
  }
  unsigned checked = 0;
  for (const Json::Value &f : manifest["files"]) {
    if (!f["fs_recoverable_expected"].asBool())
      continue;
    const unsigned part = f["partition"].asUInt();
    ASSERT_LT(part, hashes.size());
    EXPECT_EQ(hashes[part].count(f["sha256"].asString()), 1u) << f["path"].asString() << " of partition " << part;
    checked++;
  }
  EXPECT_GT(checked, 0u);
}

// Long names holding "/" and control characters (written into the directory by hand, as no tool
// makes them) export under the names the safe-component rule gives them, below the export folder.
TEST(CliRecoverNames, RewrittenNamesExportUnderTheirSafeNames) {
  REQUIRE_FAT_TOOLS();
  const std::string dir = scratch_dir("safe-names");
  const std::string image = dir + "/names.img";
  // Q stands for "/", Z for a control character (0x01); each name carries its own content.
  struct row {
    const char *placeholder;   // the name as mcopy writes it
    const char *exported;      // where the export puts it, below the drive folder
  } rows[] = {
      {"..Q..Q..QESC1.txt", "%2E%2E/%2E%2E/%2E%2E/ESC1.txt"},
      {"sub/..Q..QESC2.txt", "sub/%2E%2E/%2E%2E/ESC2.txt"},
      {"ctlZname.txt", "ctl%01name.txt"},
      {"trailingQ", "trailing/%00"},
      {"100%41Zname.txt", "100%2541%01name.txt"},
  };
  std::map<std::string, std::vector<uint8_t>> files;
  std::map<std::string, std::string> expected;
  uint32_t seed = 1;
  for (const row &r : rows) {
    files[r.placeholder] = pseudo_random(600, seed++);
    expected[std::string("names.img/") + r.exported] = sha256_bytes(files[r.placeholder].data(), 600);
  }
  ASSERT_EQ(run_command("truncate -s 2M " + shq(image) + " && mkfs.vfat " + shq(image) + " >/dev/null", nullptr), 0);
  std::string why;
  ASSERT_TRUE(fat_volume(image, "", files, &why)) << why;
  // Every long-name entry: the placeholders become the characters they stand for.
  std::vector<uint8_t> bytes = read_file_bytes(image);
  static const int name_offsets[] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
  int patched = 0;
  for (size_t e = 0; e + 32 <= bytes.size(); e += 32) {
    if (bytes[e + 11] != 0x0F || bytes[e + 12] != 0 || bytes[e + 26] != 0 || bytes[e + 27] != 0)
      continue;
    for (int o : name_offsets) {
      uint8_t &c = bytes[e + o];
      if (bytes[e + o + 1] == 0 && (c == 'Q' || c == 'Z')) {
        c = c == 'Q' ? '/' : 0x01;
        patched++;
      }
    }
  }
  ASSERT_EQ(patched, 8);
  write_file_bytes(image, bytes);

  const std::string out = dir + "/out";
  const run_result r = recover(shq(image) + " --stage fs --json --quiet --out " + shq(out));
  EXPECT_EQ(r.rc, 0) << r.out << r.err;
  ASSERT_EQ(r.summaries.size(), 1u);
  EXPECT_EQ(r.summaries[0]["failed"].asInt(), 0);
  EXPECT_EQ(r.summaries[0]["exported"].asUInt(), std::size(rows));
  EXPECT_EQ(files_below(out + EXPORT_FOLDER), expected);
  // Nothing beside the export folder, nothing left over inside it.
  std::vector<std::string> beside, inside;
  for (const auto &e : fs::directory_iterator(out))
    beside.push_back(e.path().filename().string());
  for (const auto &e : fs::directory_iterator(out + EXPORT_FOLDER))
    inside.push_back(e.path().filename().string());
  EXPECT_EQ(beside, (std::vector<std::string>{EXPORT_FOLDER + 1}));
  EXPECT_EQ(inside, (std::vector<std::string>{"names.img"}));
}

// An --out that cannot take the export is refused at once, with one line that says why, before any
// scan (nothing is listed).
TEST(CliRecoverOut, UnusableOutIsRefusedBeforeTheScan) {
  REQUIRE_FIXTURE(image, "fat12");
  const std::string dir = scratch_dir("bad-out");
  write_file_bytes(dir + "/file", {'x'});
  const std::string ro = dir + "/ro";
  tmpfs_mount ro_mount(ro, "size=16k", MS_RDONLY);
  std::string too_long = dir; // 20 components of 200 bytes: each fits, the whole leaves no room below
  for (int k = 0; k < 20; k++)
    too_long += "/" + std::string(200, 'p');
  struct row {
    std::string out;
    std::string says;
  } rows[] = {
      {dir + "/file", "it is a file, not a folder"},
      {dir + "/file/sub", dir + "/file is a file, not a folder"},
      {dir + "/" + std::string(300, 'n'), "a name in the path is too long (File name too long)"},
      {too_long,
       "the path is too long (File name too long)"},
      {ro, "the folder is not writable (Read-only file system)"},
      {ro + "/new/deeper", "cannot create " + ro + "/new (Read-only file system)"},
  };
  for (const row &r : rows) {
    if (r.out.rfind(ro, 0) == 0 && !ro_mount.mounted()) {
      std::cerr << "read-only rows skipped: " << ro_mount.why() << "\n";
      continue;
    }
    SCOPED_TRACE(r.out.substr(0, 120));
    const run_result res = recover(shq(image) + " --quiet --out " + shq(r.out));
    EXPECT_EQ(res.rc, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "kovrinta: cannot export into " + r.out + ": " + r.says + "\n");
  }
  // A folder that does not exist yet is made by the export; the check leaves no trace of its own.
  const std::string fresh = dir + "/a/b/c";
  EXPECT_EQ(recover(shq(image) + " --quiet --stage fs --out " + shq(fresh)).rc, 0);
  EXPECT_TRUE(fs::is_directory(fresh + EXPORT_FOLDER));
  EXPECT_EQ(recover(shq(image) + " --quiet --partition 9 --out " + shq(dir + "/x/y")).rc, 1);
  EXPECT_FALSE(fs::exists(dir + "/x"));
}
