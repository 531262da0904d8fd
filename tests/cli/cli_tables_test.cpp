// kovrinta info and kovrinta scan on disks labelled by parted: a Sun disk label and a Mac partition
// map, with file systems made by the mkfs tools in their partitions.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/fixtures.h"
#include "support/parted_images.h"

using namespace partedimg;

namespace {

int kovrinta(const std::string &args, std::string *out) {
  return run_command(std::string(KOVRINTA_CLI) + " " + args, out);
}

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> v;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    v.push_back(l);
  return v;
}

// First sector, last sector and size as the partition line shows them on an image file.
std::string position_text(const parted_part &p) {
  char t[64];
  std::snprintf(t, sizeof(t), " %10llu %10llu %10llu", (unsigned long long)p.start, (unsigned long long)p.end,
                (unsigned long long)p.size);
  return t;
}

// The partition lines of `kovrinta info` (the lines after the table type and the disk, without the
// recogniser lines that start with five blanks).
std::vector<std::string> partition_lines(const std::string &info) {
  std::vector<std::string> v;
  const std::vector<std::string> all = lines_of(info);
  for (size_t i = 2; i < all.size(); i++)
    if (all[i].rfind("     ", 0) != 0)
      v.push_back(all[i]);
  return v;
}

// 1-based position in the listing of the partition line holding text; 0 when none.
unsigned list_index(const std::vector<std::string> &lines, const std::string &text) {
  for (size_t i = 0; i < lines.size(); i++)
    if (lines[i].find(text) != std::string::npos)
      return (unsigned)i + 1;
  return 0;
}

// The line after the partition line holding text in the full output ("" when none).
std::string info_line_after(const std::string &info, const std::string &text) {
  const std::vector<std::string> all = lines_of(info);
  for (size_t i = 0; i + 1 < all.size(); i++)
    if (all[i].find(text) != std::string::npos)
      return all[i + 1];
  return "";
}

struct scan_result {
  std::vector<Json::Value> files;
  Json::Value summary;
};

scan_result scan_partition(const std::string &img, unsigned n) {
  std::string out;
  scan_result r;
  const int rc = kovrinta("scan '" + img + "' --partition " + std::to_string(n) + " --stage fs --json --quiet", &out);
  EXPECT_EQ(rc, 0) << out;
  for (const std::string &l : lines_of(out)) {
    Json::Value v;
    EXPECT_TRUE(parse_json_text(l, &v)) << l;
    if (v.isMember("summary"))
      r.summary = v["summary"];
    else
      r.files.push_back(v);
  }
  return r;
}

} // namespace

TEST(CliTables, InfoListsWhatPartedWrote) {
  struct row {
    const char *table;
    std::string missing;
    labelled_image (*make)(const std::string &);
    int order_shift; // our number minus parted's
  } rows[] = {
      {"Sun", sun_tools_missing(), sun_image, -1},
      {"Mac", mac_tools_missing(), mac_image, 0},
  };
  int ran = 0;
  for (const row &r : rows) {
    SCOPED_TRACE(r.table);
    if (!r.missing.empty())
      continue;
    const labelled_image li = r.make(scratch_dir(std::string("cli-parted-") + r.table));
    ASSERT_FALSE(li.parts.empty());
    const std::string before = sha256_file(li.path);
    std::string out;
    ASSERT_EQ(kovrinta("info '" + li.path + "'", &out), 0) << out;
    EXPECT_EQ(lines_of(out).at(0), r.table);
    const std::vector<std::string> lines = partition_lines(out);
    for (const parted_part &p : li.parts) {
      SCOPED_TRACE("parted partition " + std::to_string(p.number));
      const unsigned at = list_index(lines, position_text(p));
      ASSERT_NE(at, 0u) << out;
      char order[8];
      std::snprintf(order, sizeof(order), "%2d P", (int)p.number + r.order_shift);
      EXPECT_EQ(lines[at - 1].substr(0, 4), order) << lines[at - 1];
      if (!p.name.empty()) {
        EXPECT_NE(lines[at - 1].find(" [" + p.name + "]"), std::string::npos) << lines[at - 1];
      }
    }
    EXPECT_EQ(sha256_file(li.path), before);
    ran++;
  }
  if (ran == 0)
    GTEST_SKIP() << "parted or the mkfs tools are not installed";
}

TEST(CliTables, FileSystemsInsidePartedPartitions) {
  if (const std::string t = sun_tools_missing() + mac_tools_missing(); !t.empty())
    GTEST_SKIP() << t << " is not installed";
  // The Sun slice with ext2: recognised in the listing, and the one a scan of its number takes.
  const labelled_image sun = sun_image(scratch_dir("cli-parted-sun-fs"));
  ASSERT_FALSE(sun.parts.empty());
  std::string out;
  ASSERT_EQ(kovrinta("info '" + sun.path + "'", &out), 0) << out;
  const parted_part *root = number(sun, 4);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(info_line_after(out, position_text(*root)).rfind("     ext2 blocksize=", 0), 0u) << out;
  EXPECT_NE(out.find(" [sunroot]"), std::string::npos) << out;
  const unsigned sun_n = list_index(partition_lines(out), position_text(*root));
  ASSERT_NE(sun_n, 0u);
  const scan_result s = scan_partition(sun.path, sun_n);
  EXPECT_EQ(s.summary["table"].asString(), "Sun");
  EXPECT_EQ(s.summary["partition"]["offset"].asUInt64(), root->start * 512);
  EXPECT_EQ(s.summary["partition"]["kind"].asString(), "ext2");
  EXPECT_EQ(s.summary["partition"]["label"].asString(), "sunroot");
  // The Sun slice with a FAT volume (tagged Linux, as parted tags it): a scan lists its file.
  const parted_part *fat = number(sun, 5);
  ASSERT_NE(fat, nullptr);
  const unsigned fat_n = list_index(partition_lines(out), position_text(*fat));
  ASSERT_NE(fat_n, 0u);
  const scan_result f = scan_partition(sun.path, fat_n);
  EXPECT_EQ(f.summary["partition"]["offset"].asUInt64(), fat->start * 512);
  EXPECT_EQ(f.summary["partition"]["kind"].asString(), "FAT16");
  ASSERT_EQ(f.files.size(), 1u);
  EXPECT_EQ(f.files[0]["path"].asString(), "/" + sun.file_name);
  EXPECT_EQ(f.files[0]["size"].asUInt64(), sun.file_size);

  // The Mac entry with a FAT volume: a scan of its number lists the file put there.
  const labelled_image mac = mac_image(scratch_dir("cli-parted-mac-fs"));
  ASSERT_FALSE(mac.parts.empty());
  ASSERT_EQ(kovrinta("info '" + mac.path + "'", &out), 0) << out;
  const parted_part *data = number(mac, 2);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(info_line_after(out, position_text(*data)).rfind("     FAT16, blocksize=", 0), 0u) << out;
  const unsigned mac_n = list_index(partition_lines(out), position_text(*data));
  ASSERT_NE(mac_n, 0u);
  const std::string before = sha256_file(mac.path);
  const scan_result m = scan_partition(mac.path, mac_n);
  EXPECT_EQ(m.summary["table"].asString(), "Mac");
  EXPECT_EQ(m.summary["partition"]["offset"].asUInt64(), data->start * 512);
  EXPECT_EQ(m.summary["partition"]["kind"].asString(), "FAT16");
  EXPECT_EQ(m.summary["fs_files"].asUInt(), 1u);
  ASSERT_EQ(m.files.size(), 1u);
  EXPECT_EQ(m.files[0]["stage"].asString(), "fs");
  EXPECT_EQ(m.files[0]["name"].asString(), mac.file_name);
  EXPECT_EQ(m.files[0]["path"].asString(), "/" + mac.file_name);
  EXPECT_EQ(m.files[0]["size"].asUInt64(), mac.file_size);
  EXPECT_EQ(sha256_file(mac.path), before);
}
