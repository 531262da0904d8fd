/*
 * Runs a small scripted HTTP server for tests on 127.0.0.1. The constructor binds a port and
 * starts one thread, which accepts a connection, reads and records the request, asks the plan for
 * a reply, sends it and closes. The mutex covers the request list and the released and stopping
 * flags, which the test's thread and the server's thread share; the condition variable wakes a
 * held reply. Text helpers for checking requests follow, and a static initializer clears the proxy
 * settings.
 */
#include "loopback_server.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Names compare without regard to case and the first match wins. A missing header gives the same
// empty string as an empty one; has_header() tells them apart.
std::string served_request::header(const std::string &name) const {
  for (const auto &h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
      return h.second;
  return {};
}

bool served_request::has_header(const std::string &name) const {
  for (const auto &h : headers)
    if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
      return true;
  return false;
}

// Returns an open socket that the caller must close, or -1 with *port left unchanged.
static int bound_loopback_socket(unsigned short *port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname() then reads back.
  addr.sin_port = 0;
  socklen_t len = sizeof(addr);
  if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(addr.sin_port);
  return fd;
}

// The socket is bound but never listens, and it is closed before returning, so a connection to the
// port finds no listener. Returns 0 if binding failed.
unsigned short unused_loopback_port() {
  unsigned short port = 0;
  const int fd = bound_loopback_socket(&port);
  if (fd >= 0)
    ::close(fd);
  return port;
}

// If binding or listening fails no thread is started, and the destructor copes with either state.
loopback_server::loopback_server(reply_plan plan) : plan_(std::move(plan)) {
  listen_fd_ = bound_loopback_socket(&port_);
  if (listen_fd_ >= 0 && ::listen(listen_fd_, 64) == 0)
    thread_ = std::thread([this] { run(); });
}

loopback_server::~loopback_server() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Must be set before the shutdown below: run() leaves its loop only when accept fails while
    // this flag is true.
    stopping_ = true;
  }
  changed_.notify_all();
  if (listen_fd_ >= 0)
    ::shutdown(listen_fd_, SHUT_RDWR); // wakes the accept
  if (thread_.joinable())
    thread_.join();
  // Closed only after the join, so the thread cannot call accept on a descriptor number that has
  // been reused.
  if (listen_fd_ >= 0)
    ::close(listen_fd_);
}

std::string loopback_server::url(const std::string &path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

size_t loopback_server::count() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_.size();
}

std::vector<served_request> loopback_server::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  // A copy, so the caller can read it without the lock while the thread adds more.
  return requests_;
}

void loopback_server::release_held() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Stays set, so replies held later go out without waiting.
    released_ = true;
  }
  changed_.notify_all();
}

// Connections are served one after another; while a reply is held, further clients wait in the
// listen queue.
void loopback_server::run() {
  for (;;) {
    const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopping_)
        return;
      continue;
    }
    serve(fd);
    ::close(fd);
  }
}

static void send_all(int fd, const std::string &data) {
  size_t done = 0;
  while (done < data.size()) {
    // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client that has
    // gone away into an error return instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    done += (size_t)n;
  }
}

static std::string trim(const std::string &s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos)
    return {};
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

void loopback_server::serve(int fd) {
  std::string in;
  char buf[4096];
  size_t end;
  // The header block can arrive in several reads, and the last one may already hold the start of
  // the body. A connection that ends early or exceeds about 1 MiB without a blank line is dropped
  // unrecorded.
  while ((end = in.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0 || in.size() > (1u << 20))
      return;
    in.append(buf, (size_t)n);
  }
  served_request r;
  size_t pos = in.find("\r\n");
  r.request_line = in.substr(0, pos);
  const size_t sp1 = r.request_line.find(' ');
  // The target lies between the first and the last space: in "GET /a HTTP/1.1" these are at 3 and
  // 6, which leaves the two characters "/a".
  const size_t sp2 = r.request_line.rfind(' ');
  r.method = r.request_line.substr(0, sp1);
  if (sp1 != std::string::npos && sp2 > sp1)
    r.target = r.request_line.substr(sp1 + 1, sp2 - sp1 - 1);
  pos += 2;
  // end is the position of the last header's own line break, so that line is still found; a
  // request without headers starts past end and skips the loop.
  while (pos < end) {
    const size_t eol = in.find("\r\n", pos);
    const std::string line = in.substr(pos, eol - pos);
    pos = eol + 2;
    const size_t colon = line.find(':');
    if (colon != std::string::npos)
      r.headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
  }
  // Without Content-Length the body is just whatever came along with the headers.
  const size_t length = r.has_header("Content-Length") ? std::stoul(r.header("Content-Length")) : 0;
  r.body = in.substr(end + 4);
  while (r.body.size() < length) {
    const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
    if (n <= 0)
      break;
    r.body.append(buf, (size_t)n);
  }

  size_t index;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Taken under the same lock as the append, so the index is the request's position in the list.
    // Recording before replying lets a test check count() as soon as its client has the answer.
    index = requests_.size();
    requests_.push_back(r);
  }
  changed_.notify_all();
  // Called without the lock, so a plan may itself use count() or requests().
  const planned_reply reply = plan_(r, index);
  if (reply.hold) {
    std::unique_lock<std::mutex> guard(lock_);
    // The destructor ends this wait too; otherwise its join would never return.
    changed_.wait(guard, [&] { return released_ || stopping_; });
  }

  size_t total = 0;
  for (const std::string &p : reply.pieces)
    total += p.size();
  // Extra headers are inserted as they are, so each needs its own closing line break.
  std::string head = reply.status_line + "\r\nConnection: close\r\n" + reply.extra_headers;
  head += reply.chunked ? "Transfer-Encoding: chunked\r\n" : "Content-Length: " + std::to_string(total) + "\r\n";
  send_all(fd, head + "\r\n");
  for (const std::string &p : reply.pieces) {
    if (reply.chunked && p.empty())
      continue; // an empty chunk would end the body
    if (reply.chunked) {
      char size_line[32];
      // Chunk sizes are hexadecimal: 3000 bytes are announced as "bb8".
      std::snprintf(size_line, sizeof(size_line), "%zx\r\n", p.size());
      send_all(fd, size_line + p + "\r\n");
    } else {
      send_all(fd, p);
    }
  }
  if (reply.chunked)
    send_all(fd, "0\r\n\r\n");
  ::shutdown(fd, SHUT_WR);
}

// In the shape, 9 stands for any digit and x for a lower-case hex digit; other characters must
// match exactly. "12-af" fits "99-xx", "12-AF" does not.
bool fits_shape(const std::string &text, const std::string &shape) {
  if (text.size() != shape.size())
    return false;
  for (size_t i = 0; i < text.size(); i++) {
    const char c = text[i];
    const bool ok = shape[i] == '9'   ? (c >= '0' && c <= '9')
                    : shape[i] == 'x' ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                                      : c == shape[i];
    if (!ok)
      return false;
  }
  return true;
}

// Decodes in one pass, so "%2541" becomes "%41" and not "A". Incomplete or non-hex escapes and
// plus signs are kept as they are.
std::string percent_decode(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
        std::isxdigit((unsigned char)text[i + 2])) {
      out += (char)std::stoi(text.substr(i + 1, 2), nullptr, 16);
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// The tests talk to 127.0.0.1 only: a proxy from the environment would carry their requests away.
static const bool proxies_cleared = [] {
  for (const char *name : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    ::unsetenv(name);
  return true;
}();
