// kovrinta scan and recover on a FAT volume whose 8.3 names are GBK bytes: the names are listed and
// exported as Chinese text, and config.ini's oem_codepage chooses another code page.
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "support/fixtures.h"
#include "support/gbk_short_names.h"

namespace {

// Runs kovrinta in dir (where its config.ini is read) and returns the JSON lines it printed.
std::vector<Json::Value> run_in(const std::string &dir, const std::string &args, int *rc) {
  std::string out;
  *rc = run_command("cd '" + dir + "' && " + KOVRINTA_CLI + " " + args + " --json --quiet", &out);
  std::vector<Json::Value> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    Json::Value v;
    EXPECT_TRUE(parse_json_text(line, &v)) << line;
    lines.push_back(v);
  }
  return lines;
}

void write_config(const std::string &dir, const std::string &text) {
  std::vector<uint8_t> bytes(40 + text.size(), 0);
  std::memcpy(bytes.data(), "100", 3);
  std::memcpy(bytes.data() + 4, "001", 3);
  std::copy(text.begin(), text.end(), bytes.begin() + 40);
  write_file_bytes(dir + "/config.ini", bytes);
}

TEST(CliShortNames, GbkNamesAreListedAndExported) {
  const std::string dir = scratch_dir("cli_gbk_names");
  std::string why;
  bool missing;
  const std::string image = make_gbk_short_name_volume(dir, &why, &missing);
  if (missing)
    GTEST_SKIP() << why;
  ASSERT_FALSE(image.empty()) << why;
  write_config(dir, ""); // the record alone: the default code page, 936

  int rc;
  std::map<std::string, Json::Value> listed;
  for (const Json::Value &l : run_in(dir, "scan '" + image + "' --stage fs", &rc))
    if (l.isMember("stage"))
      listed[l["path"].asString()] = l;
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(listed.size(), gbk_volume_files().size());
  EXPECT_EQ(listed["/报告.TXT"]["name"].asString(), "报告.TXT");
  EXPECT_FALSE(listed["/报告.TXT"]["deleted"].asBool());
  EXPECT_TRUE(listed["/_表.TXT"]["deleted"].asBool());
  EXPECT_EQ(listed["/DOCS/笔记.TXT"]["folder"].asString(), "gbk.img/DOCS");

  const std::string out = dir + "/out";
  const std::vector<Json::Value> lines = run_in(dir, "recover '" + image + "' --stage fs --out '" + out + "'", &rc);
  ASSERT_EQ(rc, 0);
  const std::string root = lines.back()["summary"]["out"].asString();
  EXPECT_EQ(lines.back()["summary"]["exported"].asUInt(), gbk_volume_files().size());
  const std::string base = (root.empty() || root[0] == '/' ? "" : dir + "/") + root + "/gbk.img";
  for (const char *name : {"/报告.TXT", "/濂A.TXT", "/_表.TXT", "/DOCS/笔记.TXT", "/坏%25B1.TXT"})
    EXPECT_TRUE(std::filesystem::is_regular_file(base + name)) << base + name;
  const std::vector<uint8_t> report = read_file_bytes(base + "/报告.TXT");
  EXPECT_EQ(std::string(report.begin(), report.end()), gbk_volume_files()[0].content);

  // oem_codepage=437 after the record: the same bytes read as DOS characters.
  write_config(dir, "oem_codepage=437\n");
  listed.clear();
  for (const Json::Value &l : run_in(dir, "scan '" + image + "' --stage fs", &rc))
    if (l.isMember("stage"))
      listed[l["path"].asString()] = l;
  EXPECT_EQ(listed.count("/▒¿╕µ.TXT"), 1u);
  EXPECT_EQ(listed.count("/报告.TXT"), 0u);
}

} // namespace
