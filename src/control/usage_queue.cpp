// The ordered usage-event sender.
#include "control/usage_queue.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "report/usage_event.h"

namespace {

// Hands events from the calling threads to one detached sender thread through a locked deque,
// which keeps their order. The first queued event starts the thread; it then takes one event at a
// time and sends it with the lock released, so callers don't wait for a request. The sending flag
// covers the event that has left the deque but is still being sent.
struct queued_event {
  int action;
  int uicode;
  int dlgid;
  std::string text;
};

// Made once and never destroyed: the sender thread may still wait on it while the process exits.
struct queue_state {
  std::mutex lock;
  std::condition_variable arrived;
  std::condition_variable idle;
  std::deque<queued_event> events;
  bool sending = false;
  bool started = false;
};

queue_state &state() {
  static queue_state *const s = new queue_state;
  return *s;
}

void sender_loop() {
  queue_state &s = state();
  for (;;) {
    queued_event e;
    {
      std::unique_lock<std::mutex> lk(s.lock);
      s.arrived.wait(lk, [&] { return !s.events.empty(); });
      e = std::move(s.events.front());
      s.events.pop_front();
      // Set under the same lock as the pop, or a waiter could see an empty deque and report idle
      // while this event is still going out.
      s.sending = true;
    }
    send_usage_event(e.action, e.uicode, e.dlgid, e.text.c_str(), 1);
    {
      std::lock_guard<std::mutex> g(s.lock);
      s.sending = false;
      if (s.events.empty())
        s.idle.notify_all();
    }
  }
}

} // namespace

void queue_usage_event(int action, int uicode, int dlgid, const std::string &text) {
  if (!usage_reporting_on())
    return;
  queue_state &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  if (!s.started) {
    try {
      std::thread(sender_loop).detach();
    } catch (...) {
      // Without a thread this event is dropped; started stays false, so the next event tries
      // again.
      return;
    }
    s.started = true;
  }
  s.events.push_back({action, uicode, dlgid, text});
  s.arrived.notify_one();
}

bool usage_queue_wait_idle(unsigned timeout_ms) {
  queue_state &s = state();
  std::unique_lock<std::mutex> lk(s.lock);
  // On a timeout the result is the condition's value at that moment.
  return s.idle.wait_for(lk, std::chrono::milliseconds(timeout_ms), [&] { return s.events.empty() && !s.sending; });
}

unsigned usage_queue_pending() {
  queue_state &s = state();
  std::lock_guard<std::mutex> g(s.lock);
  return (unsigned)s.events.size() + (s.sending ? 1u : 0u);
}
