/*
 * Exercises the HTTP client in three steps: the URL parser alone, the default header text alone,
 * then whole requests against a server running in the test process. Each loopback_server gets a
 * lambda that turns a received request and its index into a planned reply. A test sends through
 * the client, then compares the returned answer with the plan and the server's recorded requests
 * with what should have been sent. Clients come from new or create_http_connect() and are handed
 * back with release(), after which a test no longer touches them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_server.h"
#include "report/http_connect.h"

namespace {

// Sends one request with a fresh client and keeps what the client saw.
struct exchange {
  std::string answer;
  unsigned pieces = 0;
  // Compared with HTTP_PIECE_MAX, the upper limit for one piece.
  size_t largest_piece = 0;
};

exchange request_once(const std::string &url, int method = HTTP_METHOD_GET, const char *headers = nullptr,
                      const char *body = nullptr) {
  // A client per call keeps the counters to this one request. They have to be copied out before
  // release(), because the pointer must not be used afterwards.
  auto *http = new CHttpConnect();
  exchange e;
  e.answer = http->request(url.c_str(), method, headers, body);
  e.pieces = http->pieces();
  e.largest_piece = http->largest_piece();
  http->release();
  return e;
}

// Leaves the status line, extra headers and hold at their planned_reply defaults; rows that need
// others change the returned object.
planned_reply body_reply(std::vector<std::string> pieces, bool chunked = false) {
  planned_reply r;
  r.pieces = std::move(pieces);
  r.chunked = chunked;
  return r;
}

} // namespace

TEST(HttpUrl, ParsesAsTheClientConnects) {
  struct row {
    const char *url;
    int rc;
    const char *host;
    const char *path;
    unsigned port;
  } rows[] = {
      {"http://log.example.test/verify/DoLoadLog.php?log=x", 0, "log.example.test", "/verify/DoLoadLog.php?log=x", 80},
      {"http://127.0.0.1:8080/verify/", 0, "127.0.0.1", "/verify/", 8080},
      {"127.0.0.1:8080/a/b", 0, "127.0.0.1", "/a/b", 8080},         // no scheme: all of it is host and path
      {"http://host.test", 0, "host.test", "", 80},                  // no "/": all of it is the host
      {"http://host.test:/x", 0, "host.test", "/x", 80},             // no digits after ":": default port
      {"http://host.test:0/x", 0, "host.test", "/x", 80},
      {"http://host.test:65535/x", 0, "host.test", "/x", 65535},
      {"http://host.test:65536/x", -1, "", "", 80},                  // out of range
      {"http://host.test:81abc/x", 0, "host.test", "/x", 81},         // the leading number counts
      {"zzhttp://h.test/p?q=http://other.test/", 0, "h.test", "/p?q=http://other.test/", 80}, // first "http://"
      {"http:///path", -1, "", "/path", 80},                         // empty host
      {"", -1, "", "", 80},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.url);
    http_url u;
    EXPECT_EQ(r.rc, http_parse_url(r.url, &u));
    // Only a successful parse has its fields compared, so the host, path and port written in the
    // -1 rows are not checked.
    if (r.rc == 0) {
      EXPECT_EQ(r.host, u.host);
      EXPECT_EQ(r.path, u.path);
      EXPECT_EQ(r.port, u.port);
    }
  }
}

TEST(HttpConnect, DefaultHeadersText) {
  // The text ends with an empty line, so it closes the header block by itself.
  EXPECT_EQ("Referer: 10.1.2.3\r\nContent-Type: application/x-www-form-urlencoded\r\nAccept: */*\r\n"
            "Connection: Keep-Alive\r\n\r\n",
            http_default_headers("10.1.2.3"));
}

TEST(HttpConnect, GetSendsAgentAndDefaultHeadersToTheExplicitPort) {
  loopback_server server([](const served_request &, size_t) { return body_reply({"hello"}); });
  auto *http = new CHttpConnect();
  const std::string answer = http->request(server.url("/verify/x?y=1").c_str(), HTTP_METHOD_GET, nullptr, nullptr);
  // host(), object_path() and port() still describe the request after it has finished, but they
  // must be read before release().
  EXPECT_EQ("127.0.0.1", http->host());
  EXPECT_EQ("/verify/x?y=1", http->object_path());
  EXPECT_EQ(server.port(), http->port());
  http->release();

  EXPECT_EQ("hello", answer);
  // An assertion rather than an expectation, since requests()[0] on an empty list would be out of
  // range.
  ASSERT_EQ(1u, server.count());
  const served_request r = server.requests()[0];
  EXPECT_EQ("GET /verify/x?y=1 HTTP/1.1", r.request_line);
  EXPECT_EQ("Http-connect", r.header("User-Agent"));
  EXPECT_EQ("127.0.0.1", r.header("Referer"));
  EXPECT_EQ("application/x-www-form-urlencoded", r.header("Content-Type"));
  EXPECT_EQ("*/*", r.header("Accept"));
  EXPECT_EQ("Keep-Alive", r.header("Connection"));
  // The Host header carries the port because the server's port is not the HTTP default of 80.
  EXPECT_EQ("127.0.0.1:" + std::to_string(server.port()), r.header("Host"));
}

TEST(HttpConnect, MethodCodeOneIsGetAnyOtherIsPostWithTheBody) {
  loopback_server server([](const served_request &, size_t) { return body_reply({"ok"}); });
  const struct {
    int method;
    const char *verb;
  } rows[] = {{1, "GET"}, {0, "POST"}, {2, "POST"}, {-1, "POST"}};
  for (const auto &row : rows) {
    SCOPED_TRACE(row.method);
    // One server handles all four rows and its request list keeps growing, so each row checks for
    // one more than before and looks at the last entry.
    const size_t before = server.count();
    EXPECT_EQ("ok", request_once(server.url("/form"), row.method, "X-Kind: test\r\n", "a=1&b=2").answer);
    ASSERT_EQ(before + 1, server.count());
    const served_request r = server.requests().back();
    EXPECT_EQ(row.verb, r.method);
    EXPECT_EQ("test", r.header("X-Kind"));
    EXPECT_FALSE(r.has_header("Referer")); // the caller's headers replace the default ones
    // Every row passes the same body, but with method 1 it must not reach the server.
    EXPECT_EQ(row.method == 1 ? "" : "a=1&b=2", r.body);
  }
}

// The status matters as well as the body: a 404 gives an empty answer although a body was sent,
// while a 500 still returns its body. A header block above 4096 bytes also gives an empty answer,
// here with a single header of 4200 characters plus its name.
TEST(HttpConnect, AnswerFromStatusAndBodyPieces) {
  const std::string big_a(3000, 'a'), big_b(5000, 'b'), big_c(2000, 'c');
  struct row {
    const char *name;
    planned_reply reply;
    std::string answer;
  };
  const std::vector<row> rows = {
      {"three pieces", body_reply({"first,", "second,", "third"}), "first,second,third"},
      {"three chunks", body_reply({"first,", "second,", "third"}, true), "first,second,third"},
      {"pieces larger than a read", body_reply({big_a, big_b, big_c}), big_a + big_b + big_c},
      {"chunks larger than a read", body_reply({big_a, big_b, big_c}, true), big_a + big_b + big_c},
      {"404 with a body", [] { planned_reply r = body_reply({"not here"}); r.status_line = "HTTP/1.1 404 Not Found"; return r; }(), ""},
      {"empty body", body_reply({}), ""},
      {"500 with a body", [] { planned_reply r = body_reply({"oops"}); r.status_line = "HTTP/1.1 500 Internal Server Error"; return r; }(), "oops"},
      {"headers over 4096 bytes", [] { planned_reply r = body_reply({"x"}); r.extra_headers = "X-Big: " + std::string(4200, 'h') + "\r\n"; return r; }(), ""},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.name);
    // The lambda holds r by reference, which is fine as the server is destroyed at the end of the
    // same iteration. A new server per row also makes the expected request count exactly 1.
    loopback_server server([&r](const served_request &, size_t) { return r.reply; });
    const exchange e = request_once(server.url("/piece"));
    EXPECT_EQ(r.answer.size(), e.answer.size());
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing up to 10000 characters; the size
    // check above gives the useful number.
    EXPECT_TRUE(r.answer == e.answer);
    EXPECT_LE(e.largest_piece, HTTP_PIECE_MAX);
    // Picks the two rows with the big pieces: 3000 + 5000 + 2000 = 10000 bytes, which have to
    // arrive in at least three pieces.
    if (r.answer.size() == 10000) {
      EXPECT_GE(e.pieces, 3u);
    }
    EXPECT_EQ(1u, server.count());
  }
}

TEST(HttpConnect, FailuresGiveAnEmptyAnswer) {
  // Nothing listens on the port: the connection is refused at once.
  const unsigned short port = unused_loopback_port();
  // unused_loopback_port() returns 0 when it could not bind a socket, and the refused connection
  // could not be tested then.
  ASSERT_NE(0, port);
  EXPECT_EQ("", request_once("http://127.0.0.1:" + std::to_string(port) + "/verify/").answer);
  EXPECT_EQ("", request_once("").answer);
  auto *http = new CHttpConnect();
  // The same client takes a null URL and then a port above 65535, so a failed request must leave
  // it usable for the next call.
  EXPECT_EQ("", http->request(nullptr, HTTP_METHOD_GET, nullptr, nullptr));
  EXPECT_EQ("", http->request("http://127.0.0.1:70000/", HTTP_METHOD_GET, nullptr, nullptr));
  http->release();
}

TEST(HttpConnect, OneClientServesSeveralRequests) {
  // The reply text contains the server's own request index, so "answer 2" can only come from the
  // third request that arrived. The server closes the connection after each reply, which forces
  // the client to connect again although it is the same object.
  loopback_server server([](const served_request &, size_t i) { return body_reply({"answer " + std::to_string(i)}); });
  IHttpInterface *http = create_http_connect();
  for (int i = 0; i < 3; i++)
    EXPECT_EQ("answer " + std::to_string(i), http->request(server.url("/again").c_str(), HTTP_METHOD_GET, nullptr, nullptr));
  http->release();
  EXPECT_EQ(3u, server.count());
}
