// Usage events: a small JSON record per event, sent to the usage server in the query string of an
// HTTP GET request ("DoLoadLog.php?log=" + the percent-encoded record).
//
// Events are fire-and-forget: each one is sent on a thread of its own (or on the caller's thread when
// it waits) with up to four requests while the answer is empty, then dropped. Reporting is on only
// while the switch is on and a usage server address is set.
#pragma once

#include <atomic>
#include <ctime>
#include <string>

#include "report/usage_identity.h"

constexpr int USAGE_REQUESTS_MAX = 4; // requests per event while the answer is empty

// Event kinds (the record's "action").
constexpr int USAGE_ACTION_EXPORT = 3;
constexpr int USAGE_ACTION_CLICK = 4;
constexpr int USAGE_ACTION_SCAN = 5;

// Sends one event: −1 when reporting is off (nothing is sent), else 0. With wait non-zero the event
// is sent on the calling thread and the call returns after its requests are done; otherwise it is
// sent on a thread of its own. Called on any thread.
int send_usage_event(int action, int uicode, int dlgid, const char *text, int wait);

// Session identity sent with every event (set once at start-up; see usage_init).
void usage_set_identity(const usage_identity &id);
usage_identity usage_get_identity();
// Usage server base address, e.g. "http://127.0.0.1:8080/verify/" ("" = none: reporting off).
void usage_set_server(const std::string &address);
std::string usage_get_server();
// The reporting switch (on at start). Events are sent only while it is on and an address is set.
void usage_set_switch(int on);
int usage_reporting_on();

// Sends still running (threads of their own and callers that wait).
unsigned usage_pending();
// Returns once no send is running.
void usage_wait_idle();
// Asks the running sends to stop (each within about a second, without further requests) and
// returns once none is running. The program's exit path does this by itself.
void usage_cancel_pending();

// Parts of an event, exposed for tests.
// Local time t as "%d-%02d-%02d %02d:%02d:%02d"; "" when it cannot be converted.
std::string usage_date_text(time_t t);
// The record written compactly: members in ascending key order, no white space, a final line feed.
std::string usage_event_json(int action, int uicode, int dlgid, const char *text, const std::string &date,
                             const usage_identity &id);
// Every byte but letters, digits and "-._~" as "%XX" (upper-case hex).
std::string usage_percent_encode(const std::string &text);
// server + "DoLoadLog.php?log=" + the percent-encoded JSON text.
std::string usage_event_url(const std::string &server, const std::string &json);
// Sends one event URL: requests until an answer is not empty, at most USAGE_REQUESTS_MAX, fewer once
// cancel (may be null) is set. Returns the number of requests made.
int usage_send_url(const std::string &url, const std::atomic<bool> *cancel);
