#include <string>

#include <gtest/gtest.h>

#include "support/fixtures.h"

namespace {

int kovrinta(const std::string &args, std::string *out) {
  return run_command(std::string(KOVRINTA_CLI) + " " + args + " 2>&1", out);
}

} // namespace

TEST(CliUsage, UnknownCommandAndBadTargetsExitOne) {
  std::string out;
  EXPECT_EQ(kovrinta("frobnicate", &out), 1);
  EXPECT_NE(out.find("unknown command frobnicate"), std::string::npos);
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(kovrinta("info /nonexistent/disk.img", &out), 1);
  EXPECT_NE(out.find("cannot open /nonexistent/disk.img"), std::string::npos);
  EXPECT_EQ(kovrinta("info", &out), 1);
  EXPECT_EQ(kovrinta("info x --mode nonsense", &out), 1);
  EXPECT_EQ(kovrinta("", &out), 1);
  const std::string dir = scratch_dir("cli-empty");
  write_file_bytes(dir + "/empty.img", {});
  EXPECT_EQ(kovrinta("info " + dir + "/empty.img", &out), 1);
}

TEST(CliInfo, FixturesPrintTableDescriptionAndPartitions) {
  const char *const names[] = {"fat12", "fat16", "fat32", "exfat", "ntfs", "mbr-disk", "gpt-disk", "raw-carve",
                               "formatted"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    REQUIRE_FIXTURE(image, name);
    const std::string before = sha256_file(image);
    std::string out;
    ASSERT_EQ(kovrinta("info " + image, &out), 0) << out;
    const size_t eol = out.find('\n');
    ASSERT_NE(eol, std::string::npos);
    const std::string table = out.substr(0, eol);
    EXPECT_TRUE(table == "None" || table == "Intel" || table == "EFI GPT") << table;
    EXPECT_NE(out.find("Disk " + image + " - "), std::string::npos) << out;
    EXPECT_NE(out.find(" (RO)"), std::string::npos);
    // Opening, autodetecting and reading never write to the image.
    EXPECT_EQ(sha256_file(image), before);
  }
}
