// The usage events of a scan and an export reach a usage server on the loopback, in the order of
// the jobs' milestones.
#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "control/export_job.h"
#include "control/usage_queue.h"
#include "report/usage_event.h"
#include "scan_harness.h"
#include "support/fixtures.h"

namespace {

// A one-request-per-connection HTTP server on 127.0.0.1 that keeps the request lines. It stops by
// itself after a bounded number of connections.
class loopback_server {
public:
  // Port 0 asks the kernel for any free port, so parallel test runs don't collide. If socket, bind
  // or listen fails, the constructor returns early: port_ stays 0, which the test asserts against,
  // and no thread is started.
  loopback_server() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    if (fd_ < 0 || ::bind(fd_, (sockaddr *)&a, sizeof(a)) != 0 || ::listen(fd_, 16) != 0)
      return;
    // The port the kernel chose is known only after bind, so it is read back here, before the
    // thread starts.
    socklen_t len = sizeof(a);
    ::getsockname(fd_, (sockaddr *)&a, &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // The order matters: serve() uses fd_, so the thread is joined before the socket is closed. An
  // idle server notices stop_ within one 50 ms poll.
  ~loopback_server() {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      ::close(fd_);
  }
  unsigned port() const { return port_; }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(lock_);
    return lines_;
  }

private:
  void serve() {
    // The limit counts accepted connections only. Poll timeouts and failed accepts go round again
    // without using it up.
    for (int served = 0; !stop_ && served < 200;) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0)
        continue;
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0)
        continue;
      served++;
      std::string req;
      char buf[4096];
      // Reads until the blank line that ends the headers, 64 KiB, two silent seconds, an error or
      // the peer's close. Whatever has arrived by then is kept.
      while (req.find("\r\n\r\n") == std::string::npos && req.size() < 65536) {
        pollfd q{c, POLLIN, 0};
        if (::poll(&q, 1, 2000) <= 0)
          break;
        const ssize_t n = ::read(c, buf, sizeof(buf));
        if (n <= 0)
          break;
        req.append(buf, (size_t)n);
      }
      {
        std::lock_guard<std::mutex> g(lock_);
        // The line is stored before the answer is sent, so a client that has its reply can count
        // on finding the line in lines(). Without a CRLF, find() gives npos and the whole text is
        // stored.
        lines_.push_back(req.substr(0, req.find("\r\n")));
      }
      const char answer[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
      (void)!::write(c, answer, sizeof(answer) - 1);
      ::close(c);
    }
  }

  int fd_ = -1;
  unsigned port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

std::string percent_decode(const std::string &s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // The bound needs both digits to be there: "%41" becomes "A", while a cut-off "%4" is copied
    // as it stands. A plus sign is not turned into a space, and two non-hex characters after the
    // percent sign make std::stoi throw.
    if (s[i] == '%' && i + 2 < s.size()) {
      out += (char)std::stoi(s.substr(i + 1, 2), nullptr, 16);
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

} // namespace

TEST(UsageEvents, ScanAndExportMilestonesArriveInOrder) {
  REQUIRE_FIXTURE(image, "fat12");
  // HTTP clients that honour no_proxy then connect straight to the loopback even where the
  // environment sets a proxy.
  setenv("no_proxy", "127.0.0.1,localhost", 1);
  loopback_server server;
  ASSERT_NE(server.port(), 0u);
  usage_set_server("http://127.0.0.1:" + std::to_string(server.port()) + "/verify/");
  usage_set_switch(1);

  scan_harness h(image);
  h.page.disk_index = 0;
  ASSERT_EQ(start_scan(h.page), 0);
  ASSERT_TRUE(h.until_finished());
  h.page.cat.check_files({});
  const std::string out = scratch_dir("usage-export");
  h.user.directory_answers = {out};
  const export_summary s = h.recover();
  ASSERT_EQ(s.status, EXPORT_FINISHED);
  // Events are sent from a queue, so the lines are read only once it has drained. Reading earlier
  // could miss the last ones.
  ASSERT_TRUE(usage_queue_wait_idle(30000));
  usage_set_server("");

  std::vector<std::string> texts;
  for (const std::string &line : server.lines()) {
    SCOPED_TRACE(line);
    const std::string marker = "GET /verify/DoLoadLog.php?log=";
    ASSERT_EQ(line.rfind(marker, 0), 0u);
    // The JSON lies between the marker and the last space, which precedes the HTTP version:
    // "...?log=%7B%7D HTTP/1.1" yields "%7B%7D", decoded to "{}".
    const std::string json = percent_decode(line.substr(marker.size(), line.rfind(' ') - marker.size()));
    Json::Value v;
    Json::CharReaderBuilder b;
    std::string errs;
    std::unique_ptr<Json::CharReader> r(b.newCharReader());
    ASSERT_TRUE(r->parse(json.data(), json.data() + json.size(), &v, &errs)) << errs;
    EXPECT_EQ(v["uicode"].asInt(), 104);
    const int action = v["action"].asInt();
    const std::string ext = v["ext"].asString();
    const bool export_event = ext.rfind("pre:", 0) == 0 || ext.rfind("pathfaild:", 0) == 0;
    EXPECT_EQ(action, export_event ? 3 : 5) << ext;
    if (ext.rfind("pre:", 0) == 0) {
      EXPECT_EQ(v["dlgid"].asInt(), 1);
    }
    texts.push_back(ext);
  }
  const std::vector<std::string> expected = {
      "pos:DoScan,seqdk:0",
      "step_pos_1_begin",
      "step_pos_1_end,step_pos_2_begin",
      "step_pos_2_end",
      "pre:1,tpath:" + std::to_string(h.page.cat.checked_fs_count()) + ",tdeep:" +
          std::to_string(h.page.cat.checked_deep_count()),
      "pathfaild:0,deepfaild:0,outdir:" + s.export_dir,
  };
  // Comparing whole vectors also catches a repeated, extra or missing event, not just a wrong
  // order.
  EXPECT_EQ(texts, expected);
}
