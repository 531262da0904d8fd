// The settings of config.ini the program starts with: the installation record and the text settings
// after it (the code page of FAT 8.3 names).
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "control/app_settings.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

namespace {

std::vector<uint8_t> record_then(const char *edition, const std::string &text) {
  std::vector<uint8_t> bytes(INSTALL_RECORD_SIZE + text.size(), 0);
  std::memcpy(bytes.data(), edition, std::strlen(edition));
  std::memcpy(bytes.data() + 4, "007", 3);
  std::copy(text.begin(), text.end(), bytes.begin() + INSTALL_RECORD_SIZE);
  return bytes;
}

TEST(AppSettings, OemCodePageFromText) {
  struct {
    const char *text;
    int codepage;
    bool warned;
  } cases[] = {
      {"", 936, false},
      {"usage_server=http://h/\n", 936, false},
      {"oem_codepage=437\n", 437, false},
      {"  oem_codepage = 850 \r\n", 850, false},
      {"oem_codepage=936", 936, false},
      {"oem_codepage=437\noem_codepage=850\n", 850, false}, // the last one wins
      {"# oem_codepage=437\n", 936, false},
      {"oem_codepage=1252\n", 936, true},
      {"oem_codepage=437x\n", 936, true},
      {"oem_codepage=-437\n", 936, true},
      {"oem_codepage=99999999999999999999\n", 936, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    log_capture log;
    EXPECT_EQ(oem_codepage_from_text(c.text), c.codepage);
    EXPECT_EQ(log.has("is not one of 936, 437, 850"), c.warned) << log.str();
  }
}

TEST(AppSettings, CodePageFollowsTheInstallationRecord) {
  const std::string dir = scratch_dir("app_settings_codepage");
  const std::string path = dir + "/" + INSTALL_SETTINGS_FILE;

  write_file_bytes(path, record_then("110", "oem_codepage=437\n"));
  app_settings s = load_app_settings_from(dir);
  EXPECT_EQ(s.oem_codepage, 437);
  EXPECT_TRUE(s.removable_edition); // the record is read as before
  EXPECT_STREQ(s.codes.channel, "007");

  // A record alone: the default; the text inside the record is not taken for a setting.
  write_file_bytes(path, record_then("100", ""));
  EXPECT_EQ(load_app_settings_from(dir).oem_codepage, 936);
  std::vector<uint8_t> in_record(INSTALL_RECORD_SIZE, 0);
  static const char early_text[] = "100\0" "001\0" "oem_codepage=437\n";
  const std::string early(early_text, sizeof(early_text) - 1);
  std::copy(early.begin(), early.end(), in_record.begin());
  write_file_bytes(path, in_record);
  EXPECT_EQ(load_app_settings_from(dir).oem_codepage, 936);

  // A missing file is created with the record alone (unchanged), and the default is in force.
  std::filesystem::remove(path);
  EXPECT_EQ(load_app_settings_from(dir).oem_codepage, 936);
  EXPECT_EQ(read_file_bytes(path).size(), INSTALL_RECORD_SIZE);
}

} // namespace
