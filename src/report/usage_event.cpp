/*
 * Turns a user action into one HTTP GET and keeps count of the sends in flight. send_usage_event
 * copies the server and identity under the report lock, builds the JSON record and its URL, counts
 * itself in with send_begins, then runs usage_send_url on the caller's thread or a detached one
 * and counts out with send_ends. Settings and sender bookkeeping have separate locks, so changing
 * a setting never waits for the network. Cancelling raises one shared flag that the transfers and
 * the retry loop poll, and waits until the count is zero.
 */
#include "report/usage_event.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <json/json.h>

#include "report/http_connect.h"
#include "report/os_calls.h"

namespace {

// What every event reads: identity, server and switch.
struct report_state {
  // Guards the three fields below. It is held just long enough to copy or assign them, never
  // during a transfer.
  std::mutex lock;
  usage_identity identity;
  std::string server;
  bool switch_on = true;
};

// The running sends. Sender threads are detached and may still run while the process exits, so this
// record and report_state are made once and never destroyed; the exit hook stops and waits for the
// senders before static destruction.
struct sender_state {
  // Guards pending, closing and exit_hook_set; cancel is atomic because the transfers read it
  // without this lock.
  std::mutex lock;
  std::condition_variable idle;
  unsigned pending = 0;
  bool closing = false;       // the process is exiting: no new sends
  bool exit_hook_set = false; // the exit hook is registered
  std::mutex cancel_lock;     // one cancellation at a time
  std::atomic<bool> cancel{false};
};

report_state &reports() {
  // The static pointer is initialised once even when threads race here, and no destructor is ever
  // run for what it points to.
  static report_state *const s = new report_state;
  return *s;
}

sender_state &senders() {
  static sender_state *const s = new sender_state;
  return *s;
}

void exit_hook() {
  sender_state &s = senders();
  {
    // closing must be set before the wait, or a new send could start after the count reached zero.
    // The inner scope releases the lock, which usage_wait_idle takes again; holding it across that
    // call would deadlock.
    std::lock_guard<std::mutex> guard(s.lock);
    s.closing = true;
  }
  usage_cancel_pending();
}

// Counts a send in; false when the process is exiting.
bool send_begins() {
  sender_state &s = senders();
  std::lock_guard<std::mutex> guard(s.lock);
  // Tested under the same lock that raises pending, so the exit hook either sees this send counted
  // or turns it away.
  if (s.closing)
    return false;
  // Registered with the first send. If atexit fails, the flag stays false and the next send tries
  // again.
  if (!s.exit_hook_set)
    s.exit_hook_set = std::atexit(exit_hook) == 0;
  s.pending++;
  return true;
}

// Must run exactly once for each send_begins that returned true; a missed call would leave
// usage_wait_idle blocked for good.
void send_ends() {
  sender_state &s = senders();
  std::lock_guard<std::mutex> guard(s.lock);
  if (--s.pending == 0)
    s.idle.notify_all();
}

} // namespace

void usage_set_identity(const usage_identity &id) {
  report_state &r = reports();
  std::lock_guard<std::mutex> guard(r.lock);
  r.identity = id;
}

usage_identity usage_get_identity() {
  report_state &r = reports();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.identity;
}

void usage_set_server(const std::string &address) {
  report_state &r = reports();
  std::lock_guard<std::mutex> guard(r.lock);
  r.server = address;
}

std::string usage_get_server() {
  report_state &r = reports();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.server;
}

void usage_set_switch(int on) {
  report_state &r = reports();
  std::lock_guard<std::mutex> guard(r.lock);
  r.switch_on = on != 0;
}

int usage_reporting_on() {
  report_state &r = reports();
  std::lock_guard<std::mutex> guard(r.lock);
  return (r.switch_on && !r.server.empty()) ? 1 : 0;
}

unsigned usage_pending() {
  sender_state &s = senders();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.pending;
}

void usage_wait_idle() {
  sender_state &s = senders();
  std::unique_lock<std::mutex> guard(s.lock);
  // The predicate covers spurious wake-ups and returns at once when nothing runs. Calling this
  // from inside a send would wait for itself.
  s.idle.wait(guard, [&s] { return s.pending == 0; });
}

void usage_cancel_pending() {
  sender_state &s = senders();
  // Without this lock, one caller could clear the flag while another was still waiting for its
  // sends to notice it. It is taken before s.lock.
  std::lock_guard<std::mutex> one_at_a_time(s.cancel_lock);
  s.cancel.store(true);
  usage_wait_idle();
  // Lowered only after the last send has ended, so that later events are sent normally.
  s.cancel.store(false);
}

std::string usage_date_text(time_t t) {
  tm local;
  if (!local_time(t, &local))
    return {};
  char text[64];
  // tm counts years from 1900 and months from 0: tm_year 124 and tm_mon 0 print as "2024-01".
  std::snprintf(text, sizeof(text), "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string usage_event_json(int action, int uicode, int dlgid, const char *text, const std::string &date,
                             const usage_identity &id) {
  Json::Value record(Json::objectValue);
  record["action"] = action;
  record["date"] = date;
  record["dlgid"] = dlgid;
  // A null text becomes an empty string, so the member is present in every record.
  record["ext"] = text != nullptr ? text : "";
  record["ip"] = id.ip;
  record["macid"] = id.macid;
  record["os"] = id.os;
  record["sessid"] = id.sessid;
  record["uicode"] = uicode;
  record["vfrom"] = id.vfrom;
  Json::FastWriter writer;
  return writer.write(record);
}

std::string usage_percent_encode(const std::string &text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3);
  // The bytes are read as unsigned so that c >> 4 stays within 0 to 15 for UTF-8 bytes too. "{" is
  // 0x7B, giving digits 7 and 11, so "%7B".
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += (char)c;
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string usage_event_url(const std::string &server, const std::string &json) {
  // The server text is joined as it stands, so it has to end with the slash that precedes the
  // script name.
  return server + "DoLoadLog.php?log=" + usage_percent_encode(json);
}

int usage_send_url(const std::string &url, const std::atomic<bool> *cancel) {
  IHttpInterface *http = create_http_connect(cancel);
  int requests = 0;
  std::string answer;
  // The first request is made even if cancel is already set. The same flag goes to the connection,
  // so it ends a running transfer as well as the retries.
  do {
    answer = http->request(url.c_str(), HTTP_METHOD_GET, nullptr, nullptr);
    requests++;
  } while (answer.empty() && requests < USAGE_REQUESTS_MAX && !(cancel != nullptr && cancel->load()));
  http->release();
  return requests;
}

int send_usage_event(int action, int uicode, int dlgid, const char *text, int wait) {
  std::string server;
  usage_identity id;
  {
    // Both values are copied in one locked step, so an event never mixes settings from before and
    // after a change.
    report_state &r = reports();
    std::lock_guard<std::mutex> guard(r.lock);
    if (!r.switch_on || r.server.empty())
      return -1;
    server = r.server;
    id = r.identity;
  }
  // The URL is this event's own: later events cannot change what this one sends.
  std::string url =
      usage_event_url(server, usage_event_json(action, uicode, dlgid, text, usage_date_text(std::time(nullptr)), id));

  // Past this point each path has to reach send_ends. The count rises before the thread starts, so
  // a usage_wait_idle right after this call already sees the event.
  if (!send_begins())
    return -1;
  sender_state &s = senders();
  if (wait != 0) {
    usage_send_url(url, &s.cancel);
    send_ends();
    return 0;
  }
  try {
    // The URL is moved into the thread, which outlives this call; s may be held by reference
    // because the sender state is never destroyed.
    std::thread([url = std::move(url), &s] {
      usage_send_url(url, &s.cancel);
      send_ends();
    }).detach();
  } catch (...) {
    send_ends(); // no thread: the event is dropped
  }
  return 0;
}
