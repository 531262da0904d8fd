// The usage reports' HTTP client: what every system shares (the transfer itself is in
// http_connect_posix.cpp and http_connect_win32.cpp).
#include "report/http_connect.h"

// Splits request URLs, supplies default headers, and creates and deletes the client object.
// Parsing strips the scheme, cuts at the first slash, then takes the port out of the host part.
int http_parse_url(const char *url, http_url *out) {
  *out = http_url();
  std::string rest = url != nullptr ? url : "";
  const size_t scheme = rest.find("http://");
  if (scheme != std::string::npos)
    rest.erase(0, scheme + 7);
  const size_t slash = rest.find('/');
  std::string host = rest.substr(0, slash);
  if (slash != std::string::npos)
    out->path = rest.substr(slash);
  const size_t colon = host.find(':');
  if (colon != std::string::npos) {
    unsigned long port = 0;
    for (size_t i = colon + 1; i < host.size() && host[i] >= '0' && host[i] <= '9'; i++) {
      port = port * 10 + (unsigned long)(host[i] - '0');
      // Testing after each digit stops a long number before it can overflow.
      if (port > 65535)
        return -1;
    }
    out->port = port != 0 ? (unsigned)port : 80;
    host.erase(colon);
  }
  out->host = host;
  return host.empty() ? -1 : 0;
}

std::string http_default_headers(const std::string &host) {
  return "Referer: " + host +
         "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
         "Accept: */*\r\n"
         "Connection: Keep-Alive\r\n\r\n";
}

// The object must come from new, and no member may be touched after this call.
void CHttpConnect::release() { delete this; }

IHttpInterface *create_http_connect(const std::atomic<bool> *cancel) { return new CHttpConnect(cancel); }
