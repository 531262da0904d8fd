// The message port: posts return at once, sends wait for the receiver, parameters belong to the
// receiver, and a closed port releases every waiting sender.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "control/message_port.h"

namespace {

std::atomic<int> params_alive{0};

struct counted_param : message_param {
  explicit counted_param(int v) : value(v) { params_alive++; }
  ~counted_param() override { params_alive--; }
  int value;
};

// Records what arrives; keeps the parameters of messages with id 1 (it owns them then).
class recorder : public message_handler {
public:
  explicit recorder(message_port &port) : reg_(port, this) {}
  receiver_id id() const { return reg_.id(); }
  long on_message(port_message &m) override {
    ids.push_back(m.id);
    auto *p = dynamic_cast<counted_param *>(m.param.get());
    values.push_back(p ? p->value : -1);
    if (m.id == 1)
      kept.emplace_back(m.param.release());
    return (long)m.id * 10;
  }
  std::vector<unsigned> ids;
  std::vector<int> values;
  std::vector<std::unique_ptr<message_param>> kept;

private:
  receiver_registration reg_;
};

} // namespace

TEST(MessagePort, PostReturnsAtOnceAndSendWaitsForTheReceiver) {
  message_queue port;
  recorder r(port);
  std::atomic<bool> send_returned{false};
  std::atomic<long> send_result{0};
  post_message(port, r.id(), 7, std::make_unique<counted_param>(1));
  EXPECT_EQ(port.queued(), 1u); // nothing delivered before the receiver pumps

  std::thread sender([&] {
    send_result = send_message(port, r.id(), 9, std::make_unique<counted_param>(2));
    send_returned = true;
  });
  // The sender stays blocked until the receiver's thread handles its message.
  while (port.queued() < 2)
    std::this_thread::yield();
  EXPECT_FALSE(send_returned.load());
  while (!send_returned.load())
    port.pump(10);
  sender.join();
  EXPECT_EQ(send_result.load(), 90);
  EXPECT_EQ(r.ids, (std::vector<unsigned>{7, 9})); // in the order they were queued
  EXPECT_EQ(r.values, (std::vector<int>{1, 2}));
  EXPECT_EQ(params_alive.load(), 0); // parameters the handler left were freed after it
}

TEST(MessagePort, TheReceiverOwnsWhatItTakes) {
  message_queue port;
  recorder r(port);
  post_message(port, r.id(), 1, std::make_unique<counted_param>(5));
  post_message(port, r.id(), 2, std::make_unique<counted_param>(6));
  EXPECT_EQ(port.dispatch_pending(), 2u);
  EXPECT_EQ(params_alive.load(), 1); // id 1 kept by the handler, id 2 freed
  r.kept.clear();
  EXPECT_EQ(params_alive.load(), 0);
}

TEST(MessagePort, SendFromTheReceiversOwnThreadRunsAtOnce) {
  message_queue port;
  recorder r(port);
  EXPECT_EQ(send_message(port, r.id(), 3, std::make_unique<counted_param>(4)), 30);
  EXPECT_EQ(r.ids, (std::vector<unsigned>{3}));
  EXPECT_EQ(port.queued(), 0u);
  EXPECT_EQ(params_alive.load(), 0);
}

TEST(MessagePort, ClosingReleasesWaitingSendersAndFreesUndeliveredParameters) {
  message_queue port;
  recorder r(port);
  post_message(port, r.id(), 4, std::make_unique<counted_param>(1));
  std::atomic<long> result{0};
  std::thread sender([&] { result = send_message(port, r.id(), 5, std::make_unique<counted_param>(2)); });
  while (port.queued() < 2)
    std::this_thread::yield();
  port.close();
  sender.join();
  EXPECT_EQ(result.load(), -1);
  EXPECT_TRUE(r.ids.empty());
  EXPECT_EQ(params_alive.load(), 0);
  // A closed port refuses and frees at once.
  post_message(port, r.id(), 6, std::make_unique<counted_param>(3));
  EXPECT_EQ(send_message(port, r.id(), 7, std::make_unique<counted_param>(3)), -1);
  EXPECT_EQ(params_alive.load(), 0);
  EXPECT_EQ(port.dispatch_pending(), 0u);
}

TEST(MessagePort, ManySendersAreAllAnswered) {
  message_queue port;
  recorder r(port);
  std::vector<std::thread> senders;
  std::atomic<int> answered{0};
  for (int i = 0; i < 8; i++)
    senders.emplace_back([&, i] {
      for (int k = 0; k < 25; k++)
        if (send_message(port, r.id(), 100, std::make_unique<counted_param>(i)) == 1000)
          answered++;
    });
  while (answered.load() < 200)
    port.pump(5);
  for (auto &t : senders)
    t.join();
  EXPECT_EQ(r.ids.size(), 200u);
  EXPECT_EQ(params_alive.load(), 0);
}

TEST(MessagePort, AReceiverThatWentAwayIsNeverCalled) {
  message_queue port;
  auto gone = std::make_unique<recorder>(port);
  recorder stays(port);
  const receiver_id old = gone->id();
  post_message(port, old, 1, std::make_unique<counted_param>(1));
  post_message(port, stays.id(), 2, std::make_unique<counted_param>(2));
  std::atomic<long> result{0};
  std::thread sender([&] { result = send_message(port, old, 3, std::make_unique<counted_param>(3)); });
  while (port.queued() < 3)
    std::this_thread::yield();
  gone.reset(); // the window closes with messages queued for it
  sender.join();
  EXPECT_EQ(result.load(), -1); // its waiting sender is released
  EXPECT_EQ(port.queued(), 1u);
  EXPECT_EQ(params_alive.load(), 1);
  // A later receiver never gets the handle of the one that went away.
  recorder next(port);
  EXPECT_NE(next.id(), old);
  post_message(port, old, 4, std::make_unique<counted_param>(4));
  EXPECT_EQ(send_message(port, old, 5, std::make_unique<counted_param>(5)), -1);
  EXPECT_EQ(port.dispatch_pending(), 1u);
  EXPECT_EQ(stays.ids, (std::vector<unsigned>{2}));
  EXPECT_TRUE(next.ids.empty());
  EXPECT_EQ(params_alive.load(), 0);
  EXPECT_EQ(send_message(port, 0, 6), -1); // no receiver at all
}

TEST(PathBatch, GivesThePathsBackInFilingOrder) {
  path_batch b;
  EXPECT_TRUE(b.empty());
  // Interleaved folders, a repeat in a row, paths that differ only in a trailing blank, an empty one.
  const std::vector<std::string> filed = {"d/a", "d/b", "d/a", "d/a", "d/a ", "", "d/b", ""};
  for (const std::string &p : filed)
    b.add(p);
  ASSERT_EQ(b.size(), filed.size());
  EXPECT_FALSE(b.empty());
  for (size_t i = 0; i < filed.size(); i++)
    EXPECT_EQ(b.path(i), filed[i]) << i;
  // Each distinct path is stored once.
  EXPECT_EQ(&b.path(0), &b.path(2));
  EXPECT_EQ(&b.path(1), &b.path(6));
  EXPECT_NE(&b.path(0), &b.path(4));
}
