// The message port of the windows: the control layer's messages delivered on the GUI thread.
//
// A message_queue owned by the GUI thread holds what the workers post or send. Every post queues a
// wake-up of the GUI event loop, which then hands the waiting messages to their receivers. A worker's
// send queues the same wake-up just before its message enters the queue, so the wake-up may find the
// queue still empty: while any sender waits, a 15 ms timer keeps dispatching until it is served.
// Windows register with receiver_registration(port, this) and get their messages in on_message on
// the GUI thread; a window that unregisters loses what is still queued for it. The port must outlive
// every worker that holds it (the scan and export jobs end before the main window goes).
#pragma once

#include "control/message_port.h"

#include <QObject>
#include <QTimer>
#include <atomic>

class qt_message_port : public QObject, public message_port {
  Q_OBJECT
public:
  // Create it on the GUI thread.
  explicit qt_message_port(QObject *parent = nullptr);
  ~qt_message_port() override;

  receiver_id add_receiver(message_handler *h) override;
  void remove_receiver(receiver_id id) override;
  void post(port_message m) override;
  long send(port_message m) override;
  // Handles the waiting messages at once (GUI thread), waiting up to wait_ms for the first.
  void pump(unsigned wait_ms) override;

  // Drops what is queued and refuses everything from now on; waiting senders get -1.
  void close();
  size_t queued() const { return queue_.queued(); }

private slots:
  void dispatch();

private:
  void wake();

  message_queue queue_;
  QTimer backstop_;
  std::atomic<bool> wake_pending_{false};
  std::atomic<int> senders_waiting_{0};
};
