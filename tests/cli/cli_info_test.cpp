/*
 * Runs the built command line program through a shell and checks its exit status and printed text.
 * One test feeds it bad commands and targets, each of which must exit with 1; the other runs info
 * on prepared disk images and looks for expected fragments. Both go through one helper that joins
 * the two output streams, so error messages can be searched like normal output.
 */
#include <string>
#include <vector>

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
  // Exactly one newline means the error is a single line, with no usage text after it.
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
  // What a user reads for each image: the table type, then per partition its line (kind and
  // labels) and the recogniser's text with the size.
  struct row {
    const char *name;
    const char *table;
    // Fragments are searched for separately, so their order is not checked. Sizes are cut, not
    // rounded: 1440 KiB is 1474560 bytes and shows as 1474 KB.
    std::vector<const char *> wanted;
  } rows[] = {
      {"fat12", "None", {"   P FAT12 ", " [FLOPPY01]\n", "     FAT12, blocksize=512, 1474 KB / 1440 KiB\n"}},
      {"fat16", "None", {"   P FAT16 ", " [WORK]\n", "     FAT16, blocksize=2048, 33 MB / 32 MiB\n"}},
      {"fat32", "None", {"   P FAT32 ", " [PHOTOS]\n", "     FAT32, blocksize=1024, "}},
      {"exfat", "None", {"   P exFAT ", " [USB_DISK]\n", "     exFAT, blocksize=4096, 67 MB / 64 MiB\n"}},
      {"ntfs", "None", {"   P NTFS ", " [Windows]\n", "     NTFS, blocksize=4096, 100 MB / 96 MiB\n"}},
      {"mbr-disk", "Intel", {" 1 P FAT32 LBA ", " [SYSTEM]\n", " 2 P HPFS - NTFS ", " [DATA]\n", "     NTFS, blocksize=4096, "}},
      {"gpt-disk", "EFI GPT", {" 1 P MS Data ", " [Basic data partition] [BACKUP]\n", "     FAT32, blocksize=512, "}},
      {"raw-carve", "None", {"   P Unknown "}},
      {"formatted", "None", {"   P FAT32 ", " [NEWDISK]\n"}},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    REQUIRE_FIXTURE(image, r.name);
    const std::string before = sha256_file(image);
    std::string out;
    // A failed run ends the whole test here, leaving later rows untried; the checks below let the
    // loop go on.
    ASSERT_EQ(kovrinta("info " + image, &out), 0) << out;
    // The whole first line must equal the table name, so extra text there fails.
    EXPECT_EQ(out.substr(0, out.find('\n')), r.table);
    EXPECT_NE(out.find("\nDisk " + image + " - "), std::string::npos) << out;
    EXPECT_NE(out.find(" (RO)\n"), std::string::npos);
    for (const char *w : r.wanted)
      EXPECT_NE(out.find(w), std::string::npos) << "missing \"" << w << "\" in\n" << out;
    // Opening, autodetecting and reading never write to the image.
    EXPECT_EQ(sha256_file(image), before);
  }
}
