// A small HTTP/1.1 server on 127.0.0.1 for the report tests. It runs on a thread of its own, serves
// one connection at a time and one request per connection, records every request before it answers,
// and answers as the test's plan says.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct served_request {
  std::string request_line; // "GET /path HTTP/1.1"
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Value of a header (name compared without case); "" when absent.
  std::string header(const std::string &name) const;
  bool has_header(const std::string &name) const;
};

struct planned_reply {
  std::string status_line = "HTTP/1.1 200 OK";
  std::vector<std::string> pieces; // body pieces, each written by a send of its own
  bool chunked = false;            // one chunk per piece instead of a Content-Length
  std::string extra_headers;       // added as they stand; each line ends with "\r\n"
  bool hold = false;               // answer only after release_held() (or when the server stops)
};

// index counts the requests from 0.
using reply_plan = std::function<planned_reply(const served_request &request, size_t index)>;

class loopback_server {
public:
  explicit loopback_server(reply_plan plan);
  ~loopback_server();
  loopback_server(const loopback_server &) = delete;
  loopback_server &operator=(const loopback_server &) = delete;

  unsigned short port() const { return port_; }
  // "http://127.0.0.1:PORT" + path
  std::string url(const std::string &path = "/verify/") const;
  size_t count() const;
  std::vector<served_request> requests() const;
  void release_held();

private:
  void run();
  void serve(int fd);

  reply_plan plan_;
  int listen_fd_ = -1;
  unsigned short port_ = 0;
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<served_request> requests_;
  bool released_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

// A loopback port that nothing listens on (bound, then closed).
unsigned short unused_loopback_port();
// True when text has the shape: '9' stands for a digit, 'x' for a lower-case hex digit, any other
// character for itself.
bool fits_shape(const std::string &text, const std::string &shape);
// Decodes "%XX" escapes (and nothing else).
std::string percent_decode(const std::string &text);
