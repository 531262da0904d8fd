// The message port: how the scan and export threads reach the windows.
//
// Worker threads never touch a window. They post (queue and go on) or send (queue and wait until the
// receiver has handled it) window messages to a message_port. Parameters travel on the heap and are
// owned by the receiver once the message is delivered; a message that is never delivered (the port
// was closed) frees its parameter itself. The command line implements the port with message_queue,
// pumped by its main thread; the windows implement it on their own event loop.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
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
constexpr unsigned WM_MODE_CHOSEN = WM_USER_BASE + 16;     // main window: start with the selected mode

// Heap parameter of a message. The receiver owns it once the message is delivered.
struct message_param {
  virtual ~message_param() = default;
};

struct int_param : message_param {
  explicit int_param(int v) : value(v) {}
  int value;
};

struct path_batch : message_param {
  std::vector<std::string> paths;
};

// Progress of an export: files attempted, files whose copy failed, bytes of the files attempted.
struct export_progress : message_param {
  export_progress(int d, int f, uint64_t b) : done(d), failures(f), bytes(b) {}
  int done;
  int failures;
  uint64_t bytes;
};

class message_handler;

struct port_message {
  message_handler *to = nullptr;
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

// A window shown modally: the port handles messages until it reports itself closed.
class modal_window : public message_handler {
public:
  virtual bool modal_closed() const = 0;
};

class message_port {
public:
  virtual ~message_port() = default;
  // Queues the message and returns at once.
  virtual void post(port_message m) = 0;
  // Delivers the message and returns the handler's result once it has run; -1 when the port is
  // closed (the parameter is then freed). From the receiver's own thread the handler runs at once.
  virtual long send(port_message m) = 0;
  // On the receiver's thread: handles the waiting messages, waiting up to wait_ms for the first.
  // Loops that wait on the window thread call this, so a sender is never left waiting on them.
  virtual void pump(unsigned wait_ms) = 0;
  // Questions and notices, asked on the receiver's thread (modal in the windows).
  // ask_ok_cancel: true for OK.
  virtual bool ask_ok_cancel(const std::string &text, const std::string &title) = 0;
  virtual void show_message(const std::string &text, const std::string &title) = 0;
  // The folder chooser: offers initial, answers false when cancelled.
  virtual bool choose_directory(const std::string &initial, std::string &chosen) = 0;
  // Runs a window modally on the receiver's thread: returns once w.modal_closed().
  virtual void run_modal(modal_window &w) = 0;
};

// Convenience: builds and posts or sends one message.
void post_message(message_port &port, message_handler *to, unsigned id, std::unique_ptr<message_param> param = {});
long send_message(message_port &port, message_handler *to, unsigned id, std::unique_ptr<message_param> param = {});

// A message queue pumped by one receiver thread: the thread that created it, or the last one that
// called bind_to_current_thread. Questions are answered by the hooks below (OK by default), and
// notices are kept in `notices`, and the folder chooser answers from `directory_answers`.
class message_queue : public message_port {
public:
  message_queue();
  ~message_queue() override;

  void post(port_message m) override;
  long send(port_message m) override;
  void pump(unsigned wait_ms) override;
  bool ask_ok_cancel(const std::string &text, const std::string &title) override;
  void show_message(const std::string &text, const std::string &title) override;
  // Answers from directory_answers, front first; false when none is left.
  bool choose_directory(const std::string &initial, std::string &chosen) override;
  // Pumps until the window closes.
  void run_modal(modal_window &w) override;

  void bind_to_current_thread();
  // Handles every waiting message without waiting; returns how many were handled.
  unsigned dispatch_pending();
  // Drops what is queued and refuses everything from now on: waiting senders return -1.
  void close();
  bool closed() const;
  size_t queued() const;

  // Answer of ask_ok_cancel (default OK) and the questions asked.
  bool answer_ok = true;
  std::vector<std::string> questions;
  std::vector<std::string> notices;
  std::deque<std::string> directory_answers;

private:
  struct entry {
    port_message m;
    bool is_send = false;
    bool done = false;
    long result = 0;
  };
  void deliver(entry *e);

  mutable std::mutex mutex_;
  std::condition_variable arrived_;   // receiver waits for messages
  std::condition_variable handled_;   // senders wait for their message
  std::deque<entry *> queue_;
  bool closed_ = false;
  std::thread::id owner_;
};
