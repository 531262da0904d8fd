// The message port: how the scan and export threads reach the windows.
//
// Worker threads never touch a window. They post (queue and go on) or send (queue and wait until the
// receiver has handled it) window messages to a message_port. Parameters travel on the heap and are
// owned by the receiver once the message is delivered; a message that is never delivered (the port
// was closed, or its receiver went away first) frees its parameter itself. The command line
// implements the port with message_queue, pumped by its main thread; the windows implement it on
// their own event loop.
//
// Messages are addressed to a receiver handle, not to a window: a window registers itself with the
// port (add_receiver) and unregisters before it goes away (remove_receiver, on its own thread). A
// handle is never reused, so a worker holding a handle of a window that has gone only reaches
// nothing: what is queued for it is dropped, and a sender waiting on it gets -1.
//
// The port never asks the user anything: questions and notices are the windows' own business.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Window messages of the application range (values from WM_USER = 0x400).
constexpr unsigned WM_USER_BASE = 0x400;
constexpr unsigned WM_SHOW_MODES = WM_USER_BASE + 1;       // main window: back to the recovery-mode page
constexpr unsigned WM_SCAN_BACK = WM_USER_BASE + 2;        // main window: leave the scanning page
constexpr unsigned WM_DEVICE_CHOSEN = WM_USER_BASE + 3;    // main window: int_param, the chosen row
constexpr unsigned WM_SCAN_PROGRESS = WM_USER_BASE + 4;    // scanning page: int_param, progress in 1/10000
constexpr unsigned WM_DEEP_RESULTS = WM_USER_BASE + 5;     // scanning page: path_batch, folder paths of carved files
constexpr unsigned WM_FS_RESULTS = WM_USER_BASE + 7;       // scanning page: the file-system results are filed
constexpr unsigned WM_EXPORT_PROGRESS = WM_USER_BASE + 8;  // export progress window: export_progress
constexpr unsigned WM_SCAN_STOPPED = WM_USER_BASE + 9;     // scanning page: the stopped scan's threads ended
constexpr unsigned WM_EXPORT_FINISHED = WM_USER_BASE + 10; // scanning page: the export worker ended (its counts)
constexpr unsigned WM_MODE_CHOSEN = WM_USER_BASE + 16;     // main window: start with the selected mode

// Heap parameter of a message. The receiver owns it once the message is delivered.
struct message_param {
  virtual ~message_param() = default;
};

struct int_param : message_param {
  explicit int_param(int v) : value(v) {}
  int value;
};

// Folder paths of carved files, one per file in the order they were filed. The files of a batch
// fall into few folders, so each distinct path is stored once and a file costs one index.
struct path_batch : message_param {
  path_batch() = default;
  path_batch(const path_batch &) = delete;
  path_batch &operator=(const path_batch &) = delete;
  void add(const std::string &path);
  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // The folder path of file i (i < size()).
  const std::string &path(size_t i) const { return *folders_[order_[i]]; }

private:
  std::map<std::string, uint32_t> index_;      // distinct path -> its place in folders_
  std::vector<const std::string *> folders_;   // keys of index_, in first-filed order
  std::vector<uint32_t> order_;                // per file: its folder's place
};

// Progress of an export: files attempted, files whose copy failed, bytes of the files attempted.
struct export_progress : message_param {
  export_progress(int d, int f, uint64_t b) : done(d), failures(f), bytes(b) {}
  int done;
  int failures;
  uint64_t bytes;
};

class message_handler;

// Handle of a registered receiver; 0 is no receiver (the message is dropped).
using receiver_id = uint64_t;

struct port_message {
  receiver_id to = 0;
  unsigned id = 0;
  uintptr_t wparam = 0;
  std::unique_ptr<message_param> param;
};

// A receiver (a window). on_message runs on the receiver's thread; the handler may take m.param,
// whatever it leaves there is freed after it returns.
class message_handler {
public:
  virtual ~message_handler() = default;
  virtual long on_message(port_message &m) = 0;
};

class message_port {
public:
  virtual ~message_port() = default;
  // Registers a receiver (on its own thread): the handle to address it with, never 0 and never
  // given out again.
  virtual receiver_id add_receiver(message_handler *h) = 0;
  // Unregisters it (on its own thread, before it goes away): messages queued for it are dropped
  // and senders waiting on it get -1; later messages to the handle are dropped as well.
  virtual void remove_receiver(receiver_id id) = 0;
  // Queues the message and returns at once.
  virtual void post(port_message m) = 0;
  // Delivers the message and returns the handler's result once it has run; -1 when the port is
  // closed or the receiver is gone (the parameter is then freed). From the receiver's own thread the handler runs at once.
  virtual long send(port_message m) = 0;
  // On the receiver's thread: handles the waiting messages, waiting up to wait_ms for the first.
  virtual void pump(unsigned wait_ms) = 0;
};

// A receiver registered for as long as this object lives (declare it last in the window, so it
// goes first).
class receiver_registration {
public:
  receiver_registration(message_port &port, message_handler *h) : port_(port), id_(port.add_receiver(h)) {}
  ~receiver_registration() { release(); }
  // Unregisters now (the destructor then does nothing).
  void release() {
    if (id_ != 0)
      port_.remove_receiver(id_);
    id_ = 0;
  }
  receiver_registration(const receiver_registration &) = delete;
  receiver_registration &operator=(const receiver_registration &) = delete;
  receiver_id id() const { return id_; }

private:
  message_port &port_;
  receiver_id id_;
};

// Convenience: builds and posts or sends one message.
void post_message(message_port &port, receiver_id to, unsigned id, std::unique_ptr<message_param> param = {});
long send_message(message_port &port, receiver_id to, unsigned id, std::unique_ptr<message_param> param = {});

// A message queue pumped by one receiver thread: the thread that created it, or the last one that
// called bind_to_current_thread.
class message_queue : public message_port {
public:
  message_queue();
  ~message_queue() override;

  receiver_id add_receiver(message_handler *h) override;
  void remove_receiver(receiver_id id) override;
  void post(port_message m) override;
  long send(port_message m) override;
  void pump(unsigned wait_ms) override;

  void bind_to_current_thread();
  // Handles every waiting message without waiting; returns how many were handled.
  unsigned dispatch_pending();
  // Drops what is queued and refuses everything from now on: waiting senders return -1.
  void close();
  bool closed() const;
  size_t queued() const;

private:
  struct entry {
    port_message m;
    bool is_send = false;
    bool done = false;
    long result = 0;
  };
  void deliver(entry *e);
  // Takes the entries matching drop out of the queue: posted ones are returned to be freed,
  // sent ones are answered -1. Under mutex_.
  template <class Pred> std::deque<entry *> drop_queued(Pred drop);

  mutable std::mutex mutex_;
  std::condition_variable arrived_;   // receiver waits for messages
  std::condition_variable handled_;   // senders wait for their message
  std::deque<entry *> queue_;
  std::map<receiver_id, message_handler *> receivers_;
  receiver_id next_id_ = 1;
  bool closed_ = false;
  std::thread::id owner_;
};
