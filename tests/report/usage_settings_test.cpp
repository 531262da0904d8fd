/*
 * Checks the two settings sources: a binary install record with the edition and channel codes, and
 * a text file or environment variable with the server address. The record tests build bytes with
 * record(), parse or load them, and compare both the codes and the file left on disk. The address
 * tests go from picking the key out of the text, through the validity check, to the choice between
 * environment and file. Files live in scratch directories, and scoped_env sets the variable for
 * one block at a time.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "disk/engine_log.h"
#include "report/usage_settings.h"
#include "support/fixtures.h"
#include "support/log_capture.h"

namespace {

// Builds an install record: edition from byte 0, channel from byte 4, zeros elsewhere. The lengths
// say how many bytes to copy, so "100" with 4 includes the terminator while "1234" with 4 fills
// the field without one.
std::vector<uint8_t> record(const char *edition, size_t edition_len, const char *channel, size_t channel_len,
                            size_t size = INSTALL_RECORD_SIZE) {
  std::vector<uint8_t> r(size, 0);
  std::memcpy(r.data(), edition, std::min<size_t>(edition_len, size));
  // Without this test, size - 4 would wrap to a huge number for sizes below 4.
  if (size > 4)
    std::memcpy(r.data() + 4, channel, std::min<size_t>(channel_len, size - 4));
  return r;
}


// Sets or unsets an environment variable for one scope.
struct scoped_env {
  std::string name;
  scoped_env(const char *n, const char *value) : name(n) {
    if (value != nullptr)
      ::setenv(n, value, 1);
    else
      ::unsetenv(n);
  }
  // The variable is left unset at the end of the scope, not put back to an earlier value.
  ~scoped_env() { ::unsetenv(name.c_str()); }
};

} // namespace

TEST(InstallSettings, RecordCodes) {
  // The two fields are judged apart: a control byte in the edition keeps "100" while the channel
  // still becomes "003". A record of 39 bytes is refused as a whole, although both codes are in
  // it, and bytes after the record are ignored. "1\x01" "0" is written as two literals because a
  // hex escape would otherwise take in the 0 as well.
  struct row {
    const char *name;
    std::vector<uint8_t> bytes;
    int rc;
    const char *edition;
    const char *channel;
  } rows[] = {
      {"defaults", record("100", 4, "001", 4), 0, "100", "001"},
      {"removable edition", record("110", 4, "007", 4), 0, "110", "007"},
      {"no terminator in the field", record("1234", 4, "5678", 4), 0, "1234", "5678"},
      {"empty edition", record("", 0, "002", 4), 0, "", "002"},
      {"control byte keeps the default", record("1\x01" "0", 4, "003", 4), 0, "100", "003"},
      {"high byte keeps the default", record("100", 4, "\xb0\xa1", 3), 0, "100", "001"},
      {"short record", record("110", 4, "007", 4, 39), -1, "100", "001"},
      {"longer file", record("110", 4, "007", 4, 64), 0, "110", "007"},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    install_settings s;
    install_settings_defaults(&s);
    EXPECT_EQ(r.rc, install_settings_parse(r.bytes.data(), r.bytes.size(), &s));
    EXPECT_STREQ(r.edition, s.edition);
    EXPECT_STREQ(r.channel, s.channel);
  }
}

TEST(InstallSettings, LoadCreatesAMissingFileWithTheDefaults) {
  const std::string dir = scratch_dir("report_install_create");
  const std::string path = settings_path(dir.c_str(), INSTALL_SETTINGS_FILE);
  install_settings s;
  // A missing file is reported as 1, apart from the -1 for a short one, and the defaults are
  // filled in all the same.
  EXPECT_EQ(1, install_settings_read(path.c_str(), &s));
  EXPECT_STREQ("100", s.edition);
  EXPECT_STREQ("001", s.channel);

  EXPECT_EQ(0, install_settings_load(path.c_str(), &s));
  EXPECT_STREQ("100", s.edition);
  EXPECT_STREQ("001", s.channel);
  // The new file is a full record, with zeros after the two codes.
  EXPECT_EQ(record("100", 4, "001", 4), read_file_bytes(path));
}

TEST(InstallSettings, ExistingFilesAreReadNotRewritten) {
  const std::string dir = scratch_dir("report_install_read");
  const std::string path = settings_path(dir.c_str(), INSTALL_SETTINGS_FILE);
  install_settings s;

  write_file_bytes(path, record("110", 4, "042", 4));
  EXPECT_EQ(0, install_settings_load(path.c_str(), &s));
  EXPECT_STREQ("110", s.edition);
  EXPECT_STREQ("042", s.channel);

  const std::vector<uint8_t> short_record = record("110", 4, "042", 4, 12);
  write_file_bytes(path, short_record);
  // s still holds 110 and 042 from the load above, so finding 100 and 001 afterwards shows that a
  // failed load puts the defaults back.
  EXPECT_EQ(-1, install_settings_load(path.c_str(), &s));
  EXPECT_STREQ("100", s.edition);
  EXPECT_STREQ("001", s.channel);
  // A short file is left as it was, not replaced by a default record.
  EXPECT_EQ(short_record, read_file_bytes(path));
}

TEST(UsageSettings, SettingsPath) {
  EXPECT_EQ("kovrinta.ini", settings_path(nullptr, USAGE_SETTINGS_FILE));
  EXPECT_EQ("kovrinta.ini", settings_path("", USAGE_SETTINGS_FILE));
  // A slash is added when the directory lacks one and not doubled when it has one.
  EXPECT_EQ("/opt/kv/kovrinta.ini", settings_path("/opt/kv", USAGE_SETTINGS_FILE));
  EXPECT_EQ("/opt/kv/config.ini", settings_path("/opt/kv/", INSTALL_SETTINGS_FILE));
}

TEST(UsageSettings, ServerKeyInTheSettingsText) {
  // White space around key and value is dropped, lines beginning with ; or # do not count, and the
  // last of several values wins. The key must match as a whole, so usage_servers and xusage_server
  // are passed over. The last line needs no line feed.
  struct row {
    const char *text;
    const char *value;
  } rows[] = {
      {"usage_server=http://127.0.0.1:8080/verify/\n", "http://127.0.0.1:8080/verify/"},
      {"  usage_server =  http://h.test/verify/  \r\n", "http://h.test/verify/"},
      {"[report]\r\n# comment\r\n; usage_server=http://no.test/\r\nusage_server=http://yes.test/v/", "http://yes.test/v/"},
      {"usage_server=http://first.test/\nusage_server=http://last.test/\n", "http://last.test/"},
      {"usage_server=\n", ""},
      {"usage_servers=http://other.test/\nxusage_server=http://other.test/\n", ""},
      {"usage_server http://no-equals.test/\n", ""},
      {"", ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(r.value, usage_server_from_text(r.text));
  }
}

TEST(UsageSettings, OnlyHttpAddressesAreValid) {
  EXPECT_TRUE(usage_server_valid("http://127.0.0.1:8080/verify/"));
  EXPECT_TRUE(usage_server_valid("http://h.test/verify/"));
  // Besides other schemes, an address without a host is refused, with or without a port, and so is
  // one that holds a space or a line feed.
  for (const char *bad : {"", "https://h.test/verify/", "ftp://h.test/", "h.test/verify/", "http://", "http:///verify/",
                          "http://:80/", "http://h.test/with space/", "http://h.test/\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(usage_server_valid(bad));
  }
}

TEST(UsageSettings, EnvironmentOverridesTheFile) {
  const std::string dir = scratch_dir("report_usage_setting");
  const std::string path = settings_path(dir.c_str(), USAGE_SETTINGS_FILE);
  const std::string text = "usage_server=http://127.0.0.1:1/from-file/\n";
  write_file_bytes(path, std::vector<uint8_t>(text.begin(), text.end()));

  {
    // Unset first, so that a value in the environment of the test run cannot hide the file.
    scoped_env env(USAGE_SERVER_ENV, nullptr);
    EXPECT_EQ("http://127.0.0.1:1/from-file/", usage_server_setting(path.c_str()));
    EXPECT_EQ("", usage_server_setting((dir + "/missing.ini").c_str()));
  }
  {
    scoped_env env(USAGE_SERVER_ENV, "http://127.0.0.1:2/from-env/");
    EXPECT_EQ("http://127.0.0.1:2/from-env/", usage_server_setting(path.c_str()));
  }
  {
    scoped_env env(USAGE_SERVER_ENV, ""); // set but empty: reporting off
    // An empty variable differs from an unset one: it hides the address in the file instead of
    // letting it through.
    EXPECT_EQ("", usage_server_setting(path.c_str()));
  }
}

TEST(UsageSettings, InvalidAddressIsDroppedWithAWarning) {
  scoped_env env(USAGE_SERVER_ENV, "https://127.0.0.1/verify/");
  log_capture log;
  // The value is found in the environment, so no path is needed.
  EXPECT_EQ("", usage_server_setting(nullptr));
  EXPECT_EQ("usage server address \"https://127.0.0.1/verify/\" ignored: it must begin with http://\n", log.str());
}
