// Small HTTP client for the usage reports: one request at a time, the answer as a byte text.
//
// CHttpConnect is created by create_http_connect() and released by its own release() (which deletes
// it). Each request opens a fresh transfer; the one of the previous request is closed first, and the
// last one when the object is released.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

constexpr const char *HTTP_USER_AGENT = "Http-connect";
constexpr int HTTP_METHOD_GET = 1; // any other code is POST
constexpr size_t HTTP_HEADER_MAX = 4096; // raw response headers larger than this fail the request
constexpr size_t HTTP_PIECE_MAX = 4096;  // the body is read in pieces of at most this size
constexpr size_t HTTP_ANSWER_MAX = 16u << 20; // a larger body fails the request
constexpr long HTTP_CONNECT_TIMEOUT_S = 5;
constexpr long HTTP_TRANSFER_TIMEOUT_S = 15;

// Parts of a request URL: everything up to and including the first "http://" is dropped; host is
// the text up to the first "/" (all of it when there is none), path the text from that "/" to the
// end ("" when there is none). When host contains ":", port is the decimal number after it and host
// the text before it (no digits or 0 means 80); otherwise port 80.
struct http_url {
  std::string host;
  std::string path;
  unsigned port = 80;
};
// 0 when parsed; -1 when the host is empty or the port is above 65535.
int http_parse_url(const char *url, http_url *out);

// Header text sent when the caller gives none.
std::string http_default_headers(const std::string &host);

class IHttpInterface {
public:
  // Sends a request and returns the answer: GET for method HTTP_METHOD_GET, else POST with body.
  // headers: header lines separated by "\r\n"; nullptr or "" = http_default_headers(host). The
  // answer is empty on any failure and when the status line contains "404".
  virtual std::string request(const char *url, int method, const char *headers, const char *body) = 0;
  // Closes the open transfer and deletes the object.
  virtual void release() = 0;

protected:
  virtual ~IHttpInterface() = default;
};

class CHttpConnect final : public IHttpInterface {
public:
  // cancel (may be null): while it is true, a transfer stops within about a second and fails.
  explicit CHttpConnect(const std::atomic<bool> *cancel = nullptr);
  CHttpConnect(const CHttpConnect &) = delete;
  CHttpConnect &operator=(const CHttpConnect &) = delete;

  std::string request(const char *url, int method, const char *headers, const char *body) override;
  void release() override;

  // Of the last request: host, object path and port, the number of body pieces and the largest.
  const std::string &host() const { return url_.host; }
  const std::string &object_path() const { return url_.path; }
  unsigned port() const { return url_.port; }
  unsigned pieces() const { return pieces_; }
  size_t largest_piece() const { return largest_piece_; }

private:
  ~CHttpConnect() override;
  void close_transfer();

  const std::atomic<bool> *cancel_;
  void *transfer_ = nullptr;     // the transfer handle of the last request
  void *header_list_ = nullptr;  // its header lines
  http_url url_;
  unsigned pieces_ = 0;
  size_t largest_piece_ = 0;
};

// Creates a client on the heap; release it with its release().
IHttpInterface *create_http_connect(const std::atomic<bool> *cancel = nullptr);
