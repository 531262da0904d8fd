// The usage reports' HTTP client on WinINet.
#include "report/http_connect.h"

#include <cstring>

#include <windows.h>
#include <wininet.h>

namespace {

// The three handles of one transfer: the session, the connection to the host and the request.
struct transfer_handles {
  // Each handle is opened from the one above it. A null one was never opened, so the destructor
  // also suits a transfer that stopped half-way.
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  ~transfer_handles() {
    // Children go before the handle they were opened from: request, connection, session.
    if (request != nullptr)
      InternetCloseHandle(request);
    if (connection != nullptr)
      InternetCloseHandle(connection);
    if (session != nullptr)
      InternetCloseHandle(session);
  }
};

bool cancelled(const std::atomic<bool> *cancel) { return cancel != nullptr && cancel->load(); }

// The raw response headers, "" when they cannot be read or are larger than HTTP_HEADER_MAX.
std::string raw_headers(HINTERNET request) {
  std::string text(HTTP_HEADER_MAX, '\0');
  // size goes in as the buffer's capacity and comes back as the length of the text without its
  // terminator, so the resize below cuts off the unused zeros.
  DWORD size = (DWORD)text.size();
  if (!HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, text.data(), &size, nullptr))
    return {};
  text.resize(size);
  return text;
}

} // namespace

CHttpConnect::CHttpConnect(const std::atomic<bool> *cancel) : cancel_(cancel) {}

CHttpConnect::~CHttpConnect() { close_transfer(); }

void CHttpConnect::close_transfer() {
  // The cast back to transfer_handles is what makes delete run the destructor that closes the
  // handles. Clearing the pointer makes a second call harmless.
  delete static_cast<transfer_handles *>(transfer_);
  transfer_ = nullptr;
  header_list_ = nullptr;
}

// Every failure returns "", which a caller cannot tell from an empty answer. The handles are not
// closed on return: they stay in transfer_ until the next request or the destructor.
std::string CHttpConnect::request(const char *url, int method, const char *headers, const char *body) {
  pieces_ = 0;
  largest_piece_ = 0;
  if (url == nullptr || url[0] == 0)
    return {};
  close_transfer();
  if (http_parse_url(url, &url_) != 0)
    return {};
  auto *h = new transfer_handles;
  // Stored before anything is opened, so each early return below leaves the handles where
  // close_transfer finds them.
  transfer_ = h;

  h->session = InternetOpenA(HTTP_USER_AGENT, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
  if (h->session == nullptr)
    return {};
  // WinINet takes its timeouts in milliseconds, passed by address as a DWORD.
  DWORD connect_ms = (DWORD)(HTTP_CONNECT_TIMEOUT_S * 1000), transfer_ms = (DWORD)(HTTP_TRANSFER_TIMEOUT_S * 1000);
  InternetSetOptionA(h->session, INTERNET_OPTION_CONNECT_TIMEOUT, &connect_ms, sizeof(connect_ms));
  InternetSetOptionA(h->session, INTERNET_OPTION_SEND_TIMEOUT, &transfer_ms, sizeof(transfer_ms));
  InternetSetOptionA(h->session, INTERNET_OPTION_RECEIVE_TIMEOUT, &transfer_ms, sizeof(transfer_ms));
  h->connection = InternetConnectA(h->session, url_.host.c_str(), (INTERNET_PORT)url_.port, nullptr, nullptr,
                                   INTERNET_SERVICE_HTTP, 0, 0);
  if (h->connection == nullptr || cancelled(cancel_))
    return {};
  // The cache is neither read nor written, so a repeated URL reaches the server each time.
  // Redirects are not followed: the 3xx answer itself is what gets read.
  const DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_AUTO_REDIRECT |
                      INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI | INTERNET_FLAG_KEEP_CONNECTION;
  const std::string path = url_.path.empty() ? "/" : url_.path;
  h->request = HttpOpenRequestA(h->connection, method == HTTP_METHOD_GET ? "GET" : "POST", path.c_str(), "HTTP/1.1",
                                nullptr, nullptr, flags, 0);
  if (h->request == nullptr)
    return {};
  const std::string header_text =
      (headers == nullptr || headers[0] == 0) ? http_default_headers(url_.host) : std::string(headers);
  // HttpSendRequestA wants a non-const buffer, hence the copy. A GET drops any body it was given.
  std::string data = method == HTTP_METHOD_GET || body == nullptr ? std::string() : std::string(body);
  if (!HttpSendRequestA(h->request, header_text.c_str(), (DWORD)header_text.size(),
                        data.empty() ? nullptr : data.data(), (DWORD)data.size()))
    return {};

  // The status line and headers; any of them holding "404" in the status line fails the request.
  const std::string head = raw_headers(h->request);
  // Only the first line is searched, so a 404 in a later header does no harm. "HTTP/1.1 500 Error"
  // passes, and its body becomes the answer.
  const std::string status = head.substr(0, head.find("\r\n"));
  if (status.empty() || status.find("404") != std::string::npos)
    return {};

  std::string answer;
  char piece[HTTP_PIECE_MAX];
  for (;;) {
    // Cancellation is noticed between reads, and what has arrived so far is thrown away.
    if (cancelled(cancel_))
      return {};
    DWORD got = 0;
    if (!InternetReadFile(h->request, piece, (DWORD)sizeof(piece), &got))
      return {};
    // A successful read of zero bytes marks the end of the answer.
    if (got == 0)
      break;
    // Tested before appending, so the answer never grows past the limit; one of exactly
    // HTTP_ANSWER_MAX bytes is still accepted.
    if (answer.size() + got > HTTP_ANSWER_MAX)
      return {};
    answer.append(piece, got);
    pieces_++;
    if (got > largest_piece_)
      largest_piece_ = got;
  }
  return answer;
}
