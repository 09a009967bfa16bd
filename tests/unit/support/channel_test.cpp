#include "support/channel.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace dirudo::support {
namespace {

const Clock fast_clock(0.001);

TEST(Channel, TrySendReportsFullAndDisconnected) {
  auto [tx, rx] = make_channel<int>(2);
  EXPECT_EQ(tx.try_send(1), TrySend::Sent);
  EXPECT_EQ(tx.try_send(2), TrySend::Sent);
  EXPECT_EQ(tx.try_send(3), TrySend::Full);
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(tx.try_send(4), TrySend::Sent);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), 4);
  rx.close();
  EXPECT_EQ(tx.try_send(5), TrySend::Disconnected);
}

TEST(Channel, DisconnectsOnlyOnceEverySenderIsGoneAndTheQueueIsDrained) {
  auto [tx, rx] = make_channel<int>(8);
  {
    Sender<int> copy = tx;
    EXPECT_EQ(copy.try_send(1), TrySend::Sent);
  }
  EXPECT_EQ(tx.try_send(2), TrySend::Sent);
  tx.release();
  EXPECT_EQ(rx.recv(), 1);
  EXPECT_EQ(rx.recv(), 2);
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.recv_timeout(fast_clock, std::chrono::seconds(1)).status, RecvStatus::Disconnected);
}

TEST(Channel, TimedReceiveTimesOutThenReceives) {
  auto [tx, rx] = make_channel<int>(1);
  auto r = rx.recv_timeout(fast_clock, std::chrono::milliseconds(50));
  EXPECT_EQ(r.status, RecvStatus::Timeout);
  EXPECT_FALSE(r.item);
  tx.try_send(7);
  r = rx.recv_timeout(fast_clock, std::chrono::milliseconds(50));
  EXPECT_EQ(r.status, RecvStatus::Item);
  EXPECT_EQ(r.item, 7);
}

TEST(Channel, BlockedReceiverWakesWhenTheLastSenderGoes) {
  auto [tx, rx] = make_channel<int>(1);
  std::thread t([tx = std::move(tx)]() mutable { tx.release(); });
  EXPECT_EQ(rx.recv(), std::nullopt);
  t.join();
}

TEST(Channel, ManyProducersLoseNothingAndKeepEachProducersOrder) {
  constexpr int kProducers = 4;
  constexpr int kItems = 2000;
  auto [tx, rx] = make_channel<std::pair<int, int>>(64);
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([p, tx]() mutable {
      for (int i = 0; i < kItems; ++i) ASSERT_TRUE(tx.send({p, i}));
    });
  }
  tx.release();
  std::vector<int> next(kProducers, 0);
  int total = 0;
  while (auto item = rx.recv()) {
    EXPECT_EQ(item->second, next[item->first]++);
    ++total;
  }
  EXPECT_EQ(total, kProducers * kItems);
  for (auto& t : producers) t.join();
}

TEST(Channel, RendezvousSendCompletesOnlyWhenTaken) {
  auto [tx, rx] = make_channel<int>(0);
  EXPECT_EQ(tx.try_send(1), TrySend::Full) << "nobody is waiting to take it";
  std::atomic<bool> taken{false};
  std::thread receiver([&, rx = std::move(rx)]() mutable {
    auto item = rx.recv();
    taken = true;
    EXPECT_EQ(item, 42);
  });
  EXPECT_TRUE(tx.send(42));
  receiver.join();
  EXPECT_TRUE(taken);
}

TEST(Channel, RendezvousSendFailsWhenTheReceiverIsGone) {
  auto [tx, rx] = make_channel<int>(0);
  std::thread closer([rx = std::move(rx)]() mutable { rx.close(); });
  EXPECT_FALSE(tx.send(1));
  closer.join();
}

}  // namespace
}  // namespace dirudo::support
