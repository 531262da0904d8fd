/*
 * Checks how a usage event becomes text: fields and identity are written as a one-line JSON
 * record, which is then percent-encoded and joined to the server address. The expected strings are
 * spelled out byte for byte, and two round trips back them up: a JSON parser reads records back,
 * and percent_decode undoes the encoder. One fixed identity feeds the record tests, so their
 * expected fields are constants.
 */
#include <algorithm>
#include <ctime>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "loopback_server.h"
#include "report/usage_event.h"

namespace {

usage_identity sample_identity() {
  usage_identity id;
  id.sessid = "1700000000123";
  id.ip = "192.168.1.20";
  id.os = "6v1";
  id.vfrom = "100624001";
  id.macid = "0123456789abcdef0123456789abcdef";
  return id;
}

} // namespace

TEST(UsageEvent, RecordIsCompactInKeyOrderWithAFinalLineFeed) {
  EXPECT_EQ("{\"action\":5,\"date\":\"2024-03-07 09:05:01\",\"dlgid\":0,\"ext\":\"pos:DoScan,seqdk:2\","
            "\"ip\":\"192.168.1.20\",\"macid\":\"0123456789abcdef0123456789abcdef\",\"os\":\"6v1\","
            "\"sessid\":\"1700000000123\",\"uicode\":104,\"vfrom\":\"100624001\"}\n",
            usage_event_json(5, 104, 0, "pos:DoScan,seqdk:2", "2024-03-07 09:05:01", sample_identity()));
  // A null text and a default identity give empty strings, not missing keys: all ten keys stay in
  // the record.
  EXPECT_EQ("{\"action\":4,\"date\":\"\",\"dlgid\":5006,\"ext\":\"\",\"ip\":\"\",\"macid\":\"\",\"os\":\"\","
            "\"sessid\":\"\",\"uicode\":102,\"vfrom\":\"\"}\n",
            usage_event_json(4, 102, 5006, nullptr, "", usage_identity()));
}

TEST(UsageEvent, TextsAreEscapedAndReadBack) {
  for (const char *text : {"a \"quoted\" \\ path\nline", "outdir:/mnt/导出/沃岚数据恢复导出目录", "pathfaild:0,deepfaild:3,outdir:",
                           "bad \xff\xfe utf-8"}) {
    SCOPED_TRACE(text);
    const std::string json = usage_event_json(3, 104, 0, text, "2024-01-01 00:00:00", sample_identity());
    ASSERT_EQ('\n', json.back());
    // The line feed inside the first text must come out as an escape, which leaves the terminator
    // as the one raw line feed.
    EXPECT_EQ(1u, (size_t)std::count(json.begin(), json.end(), '\n'));
    Json::Value back;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    ASSERT_TRUE(reader->parse(json.data(), json.data() + json.size(), &back, &errors)) << errors;
    EXPECT_EQ(10u, back.size());
    // The bytes ff fe are not valid UTF-8, so that text is not expected back unchanged.
    if (std::string(text).find('\xff') == std::string::npos) {
      EXPECT_EQ(text, back["ext"].asString());
    }
  }
}

TEST(UsageEvent, PercentEncoding) {
  // text is a std::string so that a row can hold a zero byte: the explicit length 4 keeps \x00,
  // which encodes to %00.
  struct row {
    std::string text;
    const char *encoded;
  } rows[] = {
      {"AZaz09-._~", "AZaz09-._~"},
      {"{\"a\":1}\n", "%7B%22a%22%3A1%7D%0A"},
      {"2024-03-07 09:05:01", "2024-03-07%2009%3A05%3A01"},
      {"a,b/c?d=e&f+g%h#", "a%2Cb%2Fc%3Fd%3De%26f%2Bg%25h%23"},
      {std::string("\x00\x7f\x80\xff", 4), "%00%7F%80%FF"},
      {"沃", "%E6%B2%83"},
      {"", ""},
  };
  for (const row &r : rows) {
    EXPECT_EQ(r.encoded, usage_percent_encode(r.text));
    EXPECT_EQ(r.text, percent_decode(r.encoded));
  }
}

TEST(UsageEvent, UrlIsServerScriptAndEncodedRecord) {
  EXPECT_EQ("http://127.0.0.1:8080/verify/DoLoadLog.php?log=%7B%7D%0A",
            usage_event_url("http://127.0.0.1:8080/verify/", "{}\n"));
}

TEST(UsageEvent, DateIsLocalTimeWithPaddedFields) {
  // 2024-03-07 09:05:01 local time (mid-day of a date far from time changes).
  tm local{};
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 2 mean March 2024.
  local.tm_year = 124;
  local.tm_mon = 2;
  local.tm_mday = 7;
  local.tm_hour = 9;
  local.tm_min = 5;
  local.tm_sec = 1;
  // -1 leaves it to mktime to decide whether daylight saving time applies.
  local.tm_isdst = -1;
  const time_t t = std::mktime(&local);
  ASSERT_NE((time_t)-1, t);
  EXPECT_EQ("2024-03-07 09:05:01", usage_date_text(t));
  const std::string now = usage_date_text(std::time(nullptr));
  EXPECT_EQ(19u, now.size());
}
