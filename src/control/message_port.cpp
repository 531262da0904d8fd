// The message queue that the command line and the tests use as their message port.
#include "control/message_port.h"

#include <chrono>

void path_batch::add(const std::string &path) {
  const auto [it, inserted] = index_.try_emplace(path, (uint32_t)folders_.size());
  if (inserted)
    folders_.push_back(&it->first);
  order_.push_back(it->second);
}

void post_message(message_port &port, receiver_id to, unsigned id, std::unique_ptr<message_param> param) {
  port_message m;
  m.to = to;
  m.id = id;
  m.param = std::move(param);
  port.post(std::move(m));
}

long send_message(message_port &port, receiver_id to, unsigned id, std::unique_ptr<message_param> param) {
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

receiver_id message_queue::add_receiver(message_handler *h) {
  std::lock_guard<std::mutex> g(mutex_);
  const receiver_id id = next_id_++;
  receivers_[id] = h;
  return id;
}

template <class Pred> std::deque<message_queue::entry *> message_queue::drop_queued(Pred drop) {
  // Posted entries are ours to free; a sent entry lives on its sender's stack and may be gone as
  // soon as the lock is released, so it is never touched after that.
  std::deque<entry *> posted, kept;
  for (entry *e : queue_) {
    if (!drop(*e)) {
      kept.push_back(e);
    } else if (e->is_send) {
      e->m.param.reset();
      e->result = -1;
      e->done = true;
    } else {
      posted.push_back(e);
    }
  }
  queue_.swap(kept);
  handled_.notify_all();
  return posted;
}

void message_queue::remove_receiver(receiver_id id) {
  std::deque<entry *> posted;
  {
    std::lock_guard<std::mutex> g(mutex_);
    receivers_.erase(id);
    posted = drop_queued([id](const entry &e) { return e.m.to == id; });
  }
  for (entry *e : posted)
    delete e;
}

void message_queue::post(port_message m) {
  auto *e = new entry();
  e->m = std::move(m);
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!closed_ && receivers_.count(e->m.to) != 0) {
      queue_.push_back(e);
      arrived_.notify_all();
      return;
    }
  }
  delete e; // closed, or nobody to receive it: the parameter is freed here
}

long message_queue::send(port_message m) {
  std::unique_lock<std::mutex> lk(mutex_);
  const auto to = receivers_.find(m.to);
  if (closed_ || to == receivers_.end())
    return -1; // m and its parameter are freed on return
  if (owner_ == std::this_thread::get_id()) {
    // Sent by the receiver's own thread: the handler runs at once.
    message_handler *h = to->second;
    lk.unlock();
    return h->on_message(m);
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
  // Receivers come and go on this thread only, so the one found here stays until the handler
  // returns.
  message_handler *h = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    const auto to = receivers_.find(e->m.to);
    if (to != receivers_.end())
      h = to->second;
  }
  const long result = h != nullptr ? h->on_message(e->m) : -1;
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
  std::deque<entry *> posted;
  {
    std::lock_guard<std::mutex> g(mutex_);
    closed_ = true;
    posted = drop_queued([](const entry &) { return true; });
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
