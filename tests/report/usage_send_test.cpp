/*
 * Runs real sends against a loopback server and checks what arrives, how often, and when the calls
 * return. A test sets the server address, sends, waits until the senders are done, and then reads
 * the requests the server recorded. Address, switch and identity are shared by the whole process,
 * so the fixture sets them up and clears them around each of its tests. The servers are local to
 * the test bodies and are gone before TearDown runs, so a test must finish or cancel its sends
 * itself. The exit test needs a process of its own, because it ends that process with a send still
 * running.
 */
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "loopback_server.h"
#include "report/usage_event.h"

namespace {

// The path server.url() gives by default, followed by the script name and the query key.
const char *const log_prefix = "/verify/DoLoadLog.php?log=";

usage_identity sample_identity() {
  usage_identity id;
  id.sessid = "1700000000123";
  id.ip = "10.0.0.7";
  id.os = "6v1";
  id.vfrom = "110624002";
  id.macid = "00112233445566778899aabbccddeeff";
  return id;
}

// An empty body leaves pieces empty, which makes the kind of reply the sender answers with another
// request.
planned_reply answer(const std::string &body, const char *status = "HTTP/1.1 200 OK") {
  planned_reply r;
  r.status_line = status;
  if (!body.empty())
    r.pieces = {body};
  return r;
}

// The record a request carried: the decoded value of "log".
std::string logged_record(const served_request &r) {
  // A target that does not begin with the prefix gives "", so a request to another path fails the
  // comparison in the test.
  if (r.target.rfind(log_prefix, 0) != 0)
    return {};
  return percent_decode(r.target.substr(std::strlen(log_prefix)));
}

// Gives the "ext" field of the logged record, or "" when the record does not parse.
std::string logged_text(const served_request &r) {
  Json::Value v;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const std::string json = logged_record(r);
  if (!reader->parse(json.data(), json.data() + json.size(), &v, nullptr))
    return {};
  return v["ext"].asString();
}

class UsageSend : public ::testing::Test {
protected:
  void SetUp() override {
    usage_set_identity(sample_identity());
    usage_set_switch(1);
  }
  void TearDown() override {
    // The wait comes first, so that no sender is still at work when the address is cleared for the
    // next test.
    usage_wait_idle();
    usage_set_server("");
    usage_set_switch(1);
  }
};

} // namespace

TEST_F(UsageSend, RequestLineCarriesTheEncodedRecord) {
  loopback_server server([](const served_request &, size_t) { return answer("ok"); });
  usage_set_server(server.url());
  ASSERT_EQ(1, usage_reporting_on());
  // The last argument 1 makes the call return after the send has ended, so the count can be read
  // at once. With 0 the send goes on in the background and usage_wait_idle() must come first.
  ASSERT_EQ(0, send_usage_event(USAGE_ACTION_SCAN, 104, 0, "pos:DoScan,seqdk:2", 1));

  ASSERT_EQ(1u, server.count());
  const served_request r = server.requests()[0];
  EXPECT_EQ("GET", r.method);
  EXPECT_EQ(0u, r.target.rfind(log_prefix, 0)) << r.target;
  // Only characters a request line carries as they are.
  EXPECT_EQ(std::string::npos,
            r.target.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%._~/?=-"))
      << r.target;
  EXPECT_EQ("Http-connect", r.header("User-Agent"));
  EXPECT_EQ("127.0.0.1", r.header("Referer"));

  const std::string record = logged_record(r);
  // The time of sending cannot be known beforehand, so it is cut out of the record, checked for
  // its shape and put into the expected text. The key with its quotes and colon takes 8
  // characters, the date 19.
  const size_t at = record.find("\"date\":\"");
  ASSERT_NE(std::string::npos, at) << record;
  const std::string date = record.substr(at + 8, 19);
  EXPECT_TRUE(fits_shape(date, "9999-99-99 99:99:99")) << date;
  EXPECT_EQ("{\"action\":5,\"date\":\"" + date +
                "\",\"dlgid\":0,\"ext\":\"pos:DoScan,seqdk:2\",\"ip\":\"10.0.0.7\","
                "\"macid\":\"00112233445566778899aabbccddeeff\",\"os\":\"6v1\",\"sessid\":\"1700000000123\","
                "\"uicode\":104,\"vfrom\":\"110624002\"}\n",
            record);
}

TEST_F(UsageSend, ExplicitPortAndPathOfTheServerAreUsed) {
  loopback_server server([](const served_request &, size_t) { return answer("ok"); });
  // On port 80 a sender that ignored the port in the address would pass as well.
  ASSERT_NE(80, server.port());
  usage_set_server(server.url("/other/base/"));
  ASSERT_EQ(0, send_usage_event(USAGE_ACTION_CLICK, 102, 5006, "", 1));
  ASSERT_EQ(1u, server.count());
  const served_request r = server.requests()[0];
  // The encoded part decodes to {"action":4, which is the start of a click record.
  EXPECT_EQ(0u, r.target.rfind("/other/base/DoLoadLog.php?log=%7B%22action%22%3A4%2C", 0)) << r.target;
  EXPECT_EQ("127.0.0.1:" + std::to_string(server.port()), r.header("Host"));
}

// A 404 counts as no answer even when it has a body, and so does a 200 with an empty body. One
// event makes at most four requests: the first and three more. In the last row the fifth reply
// would be good but is not asked for.
TEST_F(UsageSend, RequestsAgainWhileTheAnswerIsEmpty) {
  struct row {
    const char *name;
    std::vector<planned_reply> replies; // the last one repeats
    size_t requests;
  };
  const std::vector<row> rows = {
      {"answer at once", {answer("ok")}, 1},
      {"404 every time", {answer("missing", "HTTP/1.1 404 Not Found")}, 4},
      {"empty body every time", {answer("")}, 4},
      {"answer on the second", {answer(""), answer("ok")}, 2},
      {"answer after three 404", {answer("x", "HTTP/1.1 404 Not Found"), answer("x", "HTTP/1.1 404 Not Found"),
                                  answer("x", "HTTP/1.1 404 Not Found"), answer("ok")}, 4},
      {"never reached after four", {answer(""), answer(""), answer(""), answer(""), answer("ok")}, 4},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // The index is held at the last reply: with two replies, requests 1, 2 and 3 all get reply 1.
    // r is captured by reference, which works because the server ends with the loop body, before r
    // does.
    loopback_server server([&r](const served_request &, size_t i) { return r.replies[std::min(i, r.replies.size() - 1)]; });
    usage_set_server(server.url());
    ASSERT_EQ(0, send_usage_event(USAGE_ACTION_SCAN, 104, 0, "step_pos_1_begin", 0));
    usage_wait_idle();
    EXPECT_EQ(r.requests, server.count());
    for (const served_request &q : server.requests())
      EXPECT_EQ("step_pos_1_begin", logged_text(q)); // every request carries the same record
  }
}

TEST_F(UsageSend, NothingIsSentWhileReportingIsOff) {
  loopback_server server([](const served_request &, size_t) { return answer("ok"); });

  usage_set_server(""); // no address
  EXPECT_EQ(0, usage_reporting_on());
  // A refused event returns -1 whether or not the caller asked to wait.
  EXPECT_EQ(-1, send_usage_event(USAGE_ACTION_CLICK, 102, 5006, "", 0));
  EXPECT_EQ(-1, send_usage_event(USAGE_ACTION_CLICK, 102, 5000, "quit", 1));

  usage_set_server(server.url());
  usage_set_switch(0); // address set, switch off
  EXPECT_EQ(0, usage_reporting_on());
  EXPECT_EQ(-1, send_usage_event(USAGE_ACTION_CLICK, 102, 5007, "", 0));
  EXPECT_EQ(0u, usage_pending());
  // Gives a send that was started in spite of the switch time to reach the server, so that the
  // count of 0 means something.
  usage_wait_idle();
  EXPECT_EQ(0u, server.count());

  usage_set_switch(1);
  EXPECT_EQ(0, send_usage_event(USAGE_ACTION_CLICK, 104, 5021, "back", 1));
  ASSERT_EQ(1u, server.count()); // only the event sent while on
  EXPECT_EQ("back", logged_text(server.requests()[0]));
}

TEST_F(UsageSend, QuitEventReturnsAfterItsRequests) {
  loopback_server server([](const served_request &, size_t) { return answer("gone", "HTTP/1.1 404 Not Found"); });
  usage_set_server(server.url());
  ASSERT_EQ(0, send_usage_event(USAGE_ACTION_CLICK, 102, 5000, "quit", 1));
  // No usage_wait_idle() here: the count is read straight after the call to show that the call
  // itself did the waiting.
  EXPECT_EQ(4u, server.count()); // all four were answered before the call returned
  EXPECT_EQ(0u, usage_pending());
  for (const served_request &q : server.requests())
    EXPECT_EQ("quit", logged_text(q));
}

TEST_F(UsageSend, EventsFromSeveralThreadsEachSendTheirOwnRecord) {
  loopback_server server([](const served_request &, size_t) { return answer("ok"); });
  usage_set_server(server.url());
  std::vector<std::thread> callers;
  std::atomic<int> failures{0};
  for (int t = 0; t < 3; t++)
    callers.emplace_back([t, &failures] {
      for (int i = 0; i < 4; i++) {
        // t * 10 + i is different for each event: thread 0 sends 0 to 3, thread 1 sends 10 to 13,
        // thread 2 sends 20 to 23.
        const std::string text = "pos:DoScan,seqdk:" + std::to_string(t * 10 + i);
        if (send_usage_event(USAGE_ACTION_SCAN, 104, 0, text.c_str(), 0) != 0)
          failures++;
      }
    });
  // The callers are joined before the wait; otherwise one of them could start another send after
  // the wait had returned.
  for (std::thread &c : callers)
    c.join();
  usage_wait_idle();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(0u, usage_pending());
  // Three threads with four events make 12 requests. The count is needed beside the set below,
  // because a set would hide a record that was sent twice.
  ASSERT_EQ(12u, server.count());
  std::set<std::string> texts;
  for (const served_request &q : server.requests())
    texts.insert(logged_text(q));
  std::set<std::string> expected;
  for (int t = 0; t < 3; t++)
    for (int i = 0; i < 4; i++)
      expected.insert("pos:DoScan,seqdk:" + std::to_string(t * 10 + i));
  EXPECT_EQ(expected, texts);
}

TEST_F(UsageSend, CancelStopsRunningSendsWithoutMoreRequests) {
  loopback_server server([](const served_request &, size_t) {
    // The body is empty on purpose: without the cancellation this reply would lead to another
    // request, so a count that stays at 1 shows that the sender gave up.
    planned_reply r = answer("");
    r.hold = true; // the server keeps the sender waiting
    return r;
  });
  usage_set_server(server.url());
  ASSERT_EQ(0, send_usage_event(USAGE_ACTION_EXPORT, 104, 1, "pre:1,tpath:3,tdeep:4", 0));
  // Until the server holds the request (or the send ended without reaching it).
  while (server.count() == 0 && usage_pending() != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The server records a request before it answers, so the count is 1 while the reply is still
  // held.
  ASSERT_EQ(1u, server.count());
  EXPECT_EQ(1u, usage_pending());
  usage_cancel_pending();
  // The reply is still held at this point, so the cancellation cannot have waited for it.
  EXPECT_EQ(0u, usage_pending());
  server.release_held();
  EXPECT_EQ(1u, server.count());

  // Sending works again after a cancellation.
  loopback_server next([](const served_request &, size_t) { return answer("ok"); });
  usage_set_server(next.url());
  EXPECT_EQ(0, send_usage_event(USAGE_ACTION_EXPORT, 104, 0, "pathfaild:0,deepfaild:0,outdir:/tmp", 1));
  EXPECT_EQ(1u, next.count());
}

namespace {

// Runs after the reports' own exit hook (exit hooks run in reverse order of registration).
void exit_with_pending_count() { std::_Exit(usage_pending() == 0 ? 0 : 3); }

} // namespace

TEST(UsageSendExit, ExitWaitsForRunningSenders) {
  // This style runs the test program again for the child instead of going on from a fork, which
  // matters because the tests start threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The hook is registered before the first send so that it runs late at exit. The child's status
  // tells what happened: 0 when no sender was left, 3 when one was still pending, 4 when the event
  // was refused, 5 when the request was not being held. std::exit does not destroy local objects,
  // so the server goes on holding its reply while the exit hooks run.
  EXPECT_EXIT(
      {
        std::atexit(exit_with_pending_count);
        loopback_server server([](const served_request &, size_t) {
          planned_reply r;
          r.hold = true;
          return r;
        });
        usage_set_identity(sample_identity());
        usage_set_server(server.url());
        if (send_usage_event(USAGE_ACTION_SCAN, 104, 0, "step_pos_2_end", 0) != 0)
          std::_Exit(4);
        while (server.count() == 0 && usage_pending() != 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (server.count() != 1 || usage_pending() != 1)
          std::_Exit(5);
        std::exit(0); // a sender is still waiting for its answer
      },
      ::testing::ExitedWithCode(0), "");
}
