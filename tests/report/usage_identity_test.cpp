/*
 * Checks the parts that tell one installation and session from another: session id, address,
 * system version, edition and channel codes, and a hashed machine id. Pure conversions are tested
 * with fixed inputs, while values read from the running machine are tested by shape or against a
 * second call. The last test runs usage_init, which gathers the parts into the shared identity and
 * takes the server address from the settings file in the given directory.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "loopback_server.h"
#include "report/usage_event.h"
#include "report/usage_identity.h"
#include "support/fixtures.h"

TEST(UsageIdentity, SessionIdFromTheStartTime) {
  // The classic generator seeded with 1 gives 41 first, seeded with 0 gives 38.
  EXPECT_EQ("1041", usage_sessid(1));
  // The number after the time is padded to three digits: time 0 and number 38 give "0038", time 1
  // and number 41 give "1041".
  EXPECT_EQ("0038", usage_sessid(0));
  const std::string s = usage_sessid(1700000000);
  EXPECT_EQ(13u, s.size());
  EXPECT_EQ("1700000000", s.substr(0, 10));
  EXPECT_EQ(s, usage_sessid(1700000000)); // same seed, same number
  // Only the low 32 bits count, as a signed number.
  EXPECT_EQ(usage_sessid(5), usage_sessid((1LL << 32) + 5));
  // 2147483648 is 2^31 and wraps to -2147483648: 11 characters with the sign, and the three digits
  // make 14.
  EXPECT_EQ("-2147483648", usage_sessid(2147483648LL).substr(0, 11));
  EXPECT_EQ(14u, usage_sessid(2147483648LL).size());
}

TEST(UsageIdentity, FirstAddressThatIsNotZero) {
  struct row {
    std::vector<std::string> addresses;
    const char *ip;
  } rows[] = {
      {{"192.168.1.5", "10.0.0.2"}, "192.168.1.5"},
      {{"0.0.0.0", "10.0.0.2", "10.0.0.3"}, "10.0.0.2"},
      {{"0.0.0.0", "0.0.0.0"}, "0.0.0.0"},
      {{}, ""},
  };
  for (const row &r : rows)
    EXPECT_EQ(r.ip, usage_pick_ip(r.addresses));
}

TEST(UsageIdentity, MachineAddressIsAnIpv4TextOrEmpty) {
  std::vector<std::string> addresses;
  ASSERT_TRUE(usage_interface_addresses(&addresses));
  // The list may be empty on a machine without a network; the loop then checks nothing and the
  // address must be "".
  for (const std::string &a : addresses) {
    in_addr parsed;
    EXPECT_EQ(1, inet_pton(AF_INET, a.c_str(), &parsed)) << a;
    // rfind from position 0 can match at the start alone, so a result other than 0 means the
    // prefix is absent.
    EXPECT_NE(0u, a.rfind("127.", 0)) << "loopback interfaces are left out: " << a;
  }
  EXPECT_EQ(usage_pick_ip(addresses), usage_machine_ip());
}

TEST(UsageIdentity, OsFromTheKernelRelease) {
  struct row {
    const char *release;
    const char *os;
  } rows[] = {
      {"6.1.0-18-amd64", "6v1"}, {"5.15.0", "5v15"}, {"4.19", "4v19"}, {"3", "3v0"}, {"garbage", "0v0"}, {"", "0v0"}, {nullptr, "0v0"},
  };
  for (const row &r : rows)
    EXPECT_EQ(r.os, usage_os_from_release(r.release)) << (r.release ? r.release : "(null)");
  int major = 0, minor = -1;
  const std::string os = usage_os_text();
  ASSERT_EQ(2, std::sscanf(os.c_str(), "%dv%d", &major, &minor)) << os;
  EXPECT_GT(major, 0);
  // sscanf ignores text after the second number; building the text again from both numbers rules
  // out such a tail.
  EXPECT_EQ(os, std::to_string(major) + "v" + std::to_string(minor));
}

TEST(UsageIdentity, VfromJoinsEditionAndChannel) {
  install_settings s;
  install_settings_defaults(&s);
  EXPECT_EQ("100624001", usage_vfrom(s));
  std::strcpy(s.edition, "110");
  std::strcpy(s.channel, "042");
  // The middle part 624 stays while the codes around it change: 110 and 042 give 110624042.
  EXPECT_EQ("110624042", usage_vfrom(s));
}

TEST(UsageIdentity, Sha256MatchesTheSystemTool) {
  std::string data;
  // SHA-256 pads with at least 9 bytes to a multiple of 64. 55 bytes still fit one block and 56
  // need a second; 119 and 120 are the same step from two blocks to three.
  for (size_t size : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000}) {
    data.assign(size, '\0');
    for (size_t i = 0; i < size; i++)
      data[i] = (char)(i * 31 + 7);
    SCOPED_TRACE(size);
    EXPECT_EQ(sha256_bytes(data.data(), data.size()), usage_sha256_hex(data.data(), data.size()));
  }
}

TEST(UsageIdentity, MacidIsAKeyedHashOfTheMachineId) {
  const std::string id = "3d1219c7c4c5404aaa1f6d2a48adfda4";
  const std::string macid = usage_macid_from_machine_id(id + "\n");
  const std::string keyed = "kovrinta usage report\n" + id;
  // The macid is the first 32 of the 64 hex digits, taken over a fixed line followed by the id
  // without its surrounding white space.
  EXPECT_EQ(sha256_bytes(keyed.data(), keyed.size()).substr(0, 32), macid);
  EXPECT_EQ(macid, usage_macid_from_machine_id("  " + id + "\r\n"));
  EXPECT_NE(macid, usage_macid_from_machine_id("3d1219c7c4c5404aaa1f6d2a48adfda5"));
  EXPECT_EQ(std::string::npos, macid.find(id.substr(0, 8)));
  // A blank id gives no macid at all, rather than a hash of the fixed line alone.
  EXPECT_EQ("", usage_macid_from_machine_id(" \n"));

  const std::string dir = scratch_dir("report_macid");
  write_file_bytes(dir + "/machine-id", std::vector<uint8_t>(id.begin(), id.end()));
  EXPECT_EQ(macid, usage_macid((dir + "/machine-id").c_str()));
  EXPECT_EQ("", usage_macid((dir + "/missing").c_str()));
  // This machine's identifier is stable and is a hash, not the id itself.
  const std::string here = usage_macid();
  EXPECT_EQ(here, usage_macid());
  if (!here.empty()) {
    EXPECT_TRUE(fits_shape(here, std::string(32, 'x')));
  }
}

TEST(UsageIdentity, InitTakesCodesAndTheServerBesideConfig) {
  const std::string dir = scratch_dir("report_init");
  const std::string text = "usage_server=http://127.0.0.1:9/verify/\n";
  // An address in the environment would win over this file, so the variable is unset before
  // usage_init runs.
  write_file_bytes(dir + "/kovrinta.ini", std::vector<uint8_t>(text.begin(), text.end()));
  ::unsetenv(USAGE_SERVER_ENV);
  install_settings s;
  install_settings_defaults(&s);
  std::strcpy(s.channel, "077");

  usage_init(s, dir.c_str());
  const usage_identity id = usage_get_identity();
  EXPECT_EQ("100624077", id.vfrom);
  EXPECT_EQ(13u, id.sessid.size());
  EXPECT_EQ(usage_os_text(), id.os);
  EXPECT_EQ(usage_machine_ip(), id.ip);
  EXPECT_EQ(usage_macid(), id.macid);
  EXPECT_EQ("http://127.0.0.1:9/verify/", usage_get_server());
  EXPECT_EQ(1, usage_reporting_on());

  usage_init(s, (dir + "/elsewhere").c_str()); // no settings file: no server, reporting off
  EXPECT_EQ("", usage_get_server());
  EXPECT_EQ(0, usage_reporting_on());
}
