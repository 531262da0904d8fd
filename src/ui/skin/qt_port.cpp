// The message port on the Qt event loop.
#include "ui/skin/qt_port.h"

#include <QThread>

namespace {
constexpr int BACKSTOP_MS = 15;
}

qt_message_port::qt_message_port(QObject *parent) : QObject(parent) {
  backstop_.setInterval(BACKSTOP_MS);
  connect(&backstop_, &QTimer::timeout, this, &qt_message_port::dispatch);
}

qt_message_port::~qt_message_port() { close(); }

receiver_id qt_message_port::add_receiver(message_handler *h) { return queue_.add_receiver(h); }

void qt_message_port::remove_receiver(receiver_id id) { queue_.remove_receiver(id); }

void qt_message_port::wake() {
  // Many posts share one queued dispatch: while the flag is already true, another wake queues
  // nothing.
  if (!wake_pending_.exchange(true))
    QMetaObject::invokeMethod(this, &qt_message_port::dispatch, Qt::QueuedConnection);
}

void qt_message_port::post(port_message m) {
  queue_.post(std::move(m));
  wake();
}

long qt_message_port::send(port_message m) {
  // On the port's own thread a wait would block the event loop that has to deliver the message.
  if (QThread::currentThread() == thread())
    return queue_.send(std::move(m)); // the handler runs at once
  // Counted before the wake-up, so a dispatch that runs before the message is queued still sees a
  // waiting sender and starts the timer.
  senders_waiting_++;
  wake();
  const long result = queue_.send(std::move(m));
  senders_waiting_--;
  return result;
}

void qt_message_port::pump(unsigned wait_ms) { queue_.pump(wait_ms); }

void qt_message_port::close() { queue_.close(); }

void qt_message_port::dispatch() {
  // Cleared before draining, so a message posted during the drain queues a fresh dispatch. Cleared
  // afterwards, that wake-up could be lost.
  wake_pending_ = false;
  queue_.dispatch_pending();
  if (senders_waiting_ > 0) {
    if (!backstop_.isActive())
      backstop_.start();
  } else if (backstop_.isActive()) {
    backstop_.stop();
  }
}
