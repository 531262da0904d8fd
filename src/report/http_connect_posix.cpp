// The usage reports' HTTP client on libcurl.
#include "report/http_connect.h"

#include <cstring>
#include <mutex>

#include <curl/curl.h>

namespace {

// State of one transfer, seen by the transfer's callbacks.
struct transfer_state {
  const std::atomic<bool> *cancel;
  std::string headers; // raw headers of the current response
  std::string status;  // its status line
  std::string answer;
  unsigned pieces = 0;
  size_t largest_piece = 0;
  // Set when a callback refuses data, so that request discards whatever had arrived.
  bool failed = false;
};

// libcurl calls this once for each header line. Returning anything but n aborts the transfer, and
// exceptions are caught because they must not pass through C code.
size_t on_header(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<transfer_state *>(user);
  const size_t n = size * count;
  try {
    if (n >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
      // A new response (after an interim one) starts its headers afresh.
      t->headers.clear();
      t->status.assign(data, n);
      while (!t->status.empty() && (t->status.back() == '\n' || t->status.back() == '\r'))
        t->status.pop_back();
    }
    // The limit applies to one response, status line included, since a new status line has just
    // emptied the text.
    if (t->headers.size() + n > HTTP_HEADER_MAX) {
      t->failed = true;
      return 0;
    }
    t->headers.append(data, n);
  } catch (...) {
    t->failed = true;
    return 0;
  }
  return n;
}

size_t on_body(char *data, size_t size, size_t count, void *user) {
  auto *t = static_cast<transfer_state *>(user);
  const size_t n = size * count;
  // Tested before appending, so the answer never grows past the limit.
  if (t->answer.size() + n > HTTP_ANSWER_MAX) {
    t->failed = true;
    return 0;
  }
  try {
    t->answer.append(data, n);
  } catch (...) {
    t->failed = true;
    return 0;
  }
  t->pieces++;
  if (n > t->largest_piece)
    t->largest_piece = n;
  return n;
}

int on_progress(void *user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto *t = static_cast<transfer_state *>(user);
  // A nonzero result makes libcurl abort the transfer.
  return (t->cancel != nullptr && t->cancel->load()) ? 1 : 0;
}

void global_init_once() {
  static std::once_flag once;
  // Global setup must not run twice at once, and clients may be created on several threads.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Adds the header lines of text ("\r\n" or "\n" separated, empty lines skipped) to list.
curl_slist *header_lines(const std::string &text) {
  curl_slist *list = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back();
    // The default headers end in "\r\n\r\n", which gives such an empty line; libcurl adds the
    // closing blank line itself.
    if (line.empty())
      continue;
    curl_slist *grown = curl_slist_append(list, line.c_str());
    // A failed append leaves the old list intact, so it has to be freed here.
    if (grown == nullptr) {
      curl_slist_free_all(list);
      return nullptr;
    }
    list = grown;
  }
  return list;
}

} // namespace

CHttpConnect::CHttpConnect(const std::atomic<bool> *cancel) : cancel_(cancel) { global_init_once(); }

CHttpConnect::~CHttpConnect() { close_transfer(); }

void CHttpConnect::close_transfer() {
  // The handle goes first, because it still refers to the header list. Clearing both pointers
  // makes a second call harmless.
  if (transfer_ != nullptr)
    curl_easy_cleanup(static_cast<CURL *>(transfer_));
  transfer_ = nullptr;
  curl_slist_free_all(static_cast<curl_slist *>(header_list_));
  header_list_ = nullptr;
}

std::string CHttpConnect::request(const char *url, int method, const char *headers, const char *body) {
  // Reset before any early return, so the counters never describe an older request.
  pieces_ = 0;
  largest_piece_ = 0;
  if (url == nullptr || url[0] == 0)
    return {};
  close_transfer();
  if (http_parse_url(url, &url_) != 0)
    return {};

  CURL *c = curl_easy_init();
  if (c == nullptr)
    return {};
  transfer_ = c;
  // libcurl does not copy this list; the object keeps it until close_transfer.
  header_list_ = header_lines((headers == nullptr || headers[0] == 0) ? http_default_headers(url_.host) : headers);

  const std::string target = "http://" + url_.host + ":" + std::to_string(url_.port) + url_.path;
  transfer_state t;
  t.cancel = cancel_;
  // After the first option that fails, the remaining ones are skipped and nothing is sent.
  bool ok = curl_easy_setopt(c, CURLOPT_URL, target.c_str()) == CURLE_OK;
#if LIBCURL_VERSION_NUM >= 0x075500
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http") == CURLE_OK;
#else
  ok = ok && curl_easy_setopt(c, CURLOPT_PROTOCOLS, (long)CURLPROTO_HTTP) == CURLE_OK;
#endif
  // Keeps libcurl from using signals for timeouts, which matters in a program with threads.
  ok = ok && curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_USERAGENT, HTTP_USER_AGENT) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HTTP_VERSION, (long)CURL_HTTP_VERSION_1_1) == CURLE_OK;
  // Redirects are not followed; the body of the redirect response itself becomes the answer.
  ok = ok && curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, HTTP_CONNECT_TIMEOUT_S) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_TIMEOUT, HTTP_TRANSFER_TIMEOUT_S) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_BUFFERSIZE, (long)HTTP_PIECE_MAX) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(header_list_)) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_HEADERDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_WRITEDATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t) == CURLE_OK;
  ok = ok && curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (ok && method == HTTP_METHOD_GET) {
    ok = curl_easy_setopt(c, CURLOPT_HTTPGET, 1L) == CURLE_OK;
  } else if (ok) {
    const char *data = body != nullptr ? body : "";
    // The size must be set before COPYPOSTFIELDS, which copies that many bytes at once. A null
    // body is sent as an empty one.
    ok = curl_easy_setopt(c, CURLOPT_POST, 1L) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, (long)std::strlen(data)) == CURLE_OK &&
         curl_easy_setopt(c, CURLOPT_COPYPOSTFIELDS, data) == CURLE_OK;
  }
  // A cancel that is already set ends the request before any connection is made.
  if (!ok || (cancel_ != nullptr && cancel_->load()))
    return {};

  const CURLcode done = curl_easy_perform(c);
  // Copied before the result is judged, so the counters also cover a failed transfer.
  pieces_ = t.pieces;
  largest_piece_ = t.largest_piece;
  if (done != CURLE_OK || t.failed || t.status.empty())
    return {};
  // Other error statuses are not filtered: the body of a 500 response is returned like any answer.
  if (t.status.find("404") != std::string::npos)
    return {};
  return std::move(t.answer);
}
