// The message queue that the command line and the tests use as their message port.
#include "control/message_port.h"

#include <chrono>

void post_message(message_port &port, message_handler *to, unsigned id, std::unique_ptr<message_param> param) {
  port_message m;
  m.to = to;
  m.id = id;
  m.param = std::move(param);
  port.post(std::move(m));
}

long send_message(message_port &port, message_handler *to, unsigned id, std::unique_ptr<message_param> param) {
  port_message m;
  m.to = to;
  m.id = id;
  m.param = std::move(param);
  return port.send(std::move(m));
}

message_queue::message_queue() : owner_(std::this_thread::get_id()) {}

message_queue::~message_queue() { close(); }

void message_queue::bind_to_current_thread() {
  std::lock_guard<std::mutex> g(mutex_);
  owner_ = std::this_thread::get_id();
}

void message_queue::post(port_message m) {
  auto *e = new entry();
  e->m = std::move(m);
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!closed_) {
      queue_.push_back(e);
      arrived_.notify_all();
      return;
    }
  }
  delete e; // closed: the parameter is freed here
}

long message_queue::send(port_message m) {
  std::unique_lock<std::mutex> lk(mutex_);
  if (closed_)
    return -1; // m and its parameter are freed on return
  if (owner_ == std::this_thread::get_id()) {
    // Sent by the receiver's own thread: the handler runs at once.
    lk.unlock();
    return m.to != nullptr ? m.to->on_message(m) : 0;
  }
  entry e;
  e.m = std::move(m);
  e.is_send = true;
  queue_.push_back(&e);
  arrived_.notify_all();
  handled_.wait(lk, [&] { return e.done; });
  return e.result;
}

void message_queue::deliver(entry *e) {
  long result = 0;
  if (e->m.to != nullptr)
    result = e->m.to->on_message(e->m);
  if (e->is_send) {
    std::lock_guard<std::mutex> g(mutex_);
    e->m.param.reset();
    e->result = result;
    e->done = true;
    handled_.notify_all();
  } else {
    delete e;
  }
}

unsigned message_queue::dispatch_pending() {
  unsigned n = 0;
  for (;;) {
    entry *e;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (queue_.empty())
        return n;
      e = queue_.front();
      queue_.pop_front();
    }
    deliver(e);
    n++;
  }
}

void message_queue::pump(unsigned wait_ms) {
  {
    std::unique_lock<std::mutex> lk(mutex_);
    arrived_.wait_for(lk, std::chrono::milliseconds(wait_ms), [&] { return closed_ || !queue_.empty(); });
  }
  dispatch_pending();
}

void message_queue::close() {
  // Posted entries are ours to free; a sent entry lives on its sender's stack and may be gone as
  // soon as the lock is released, so it is never touched after that.
  std::deque<entry *> posted;
  {
    std::lock_guard<std::mutex> g(mutex_);
    closed_ = true;
    for (entry *e : queue_) {
      if (e->is_send) {
        e->m.param.reset();
        e->result = -1;
        e->done = true;
      } else {
        posted.push_back(e);
      }
    }
    queue_.clear();
    handled_.notify_all();
    arrived_.notify_all();
  }
  for (entry *e : posted)
    delete e;
}

bool message_queue::closed() const {
  std::lock_guard<std::mutex> g(mutex_);
  return closed_;
}

size_t message_queue::queued() const {
  std::lock_guard<std::mutex> g(mutex_);
  return queue_.size();
}

bool message_queue::ask_ok_cancel(const std::string &text, const std::string &title) {
  questions.push_back(title + ": " + text);
  return answer_ok;
}

void message_queue::show_message(const std::string &text, const std::string &title) {
  notices.push_back(title.empty() ? text : title + ": " + text);
}

bool message_queue::choose_directory(const std::string &, std::string &chosen) {
  if (directory_answers.empty())
    return false;
  chosen = directory_answers.front();
  directory_answers.pop_front();
  return true;
}

void message_queue::run_modal(modal_window &w) {
  while (!w.modal_closed())
    pump(50);
}
