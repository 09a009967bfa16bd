#include "support/stop_channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace dirudo::support {
namespace {

const Clock fast_clock(0.001);
constexpr auto kWait = std::chrono::milliseconds(100);

TEST(StopChannel, WaitTimesOutWhileTheHandleLives) {
  auto [handle, receiver] = make_stop_channel();
  EXPECT_FALSE(receiver.wait(fast_clock, kWait));
  EXPECT_FALSE(receiver.wait(fast_clock, kWait));
  EXPECT_TRUE(handle.active());
}

TEST(StopChannel, EveryWayOfLettingGoEndsTheWait) {
  {
    auto [handle, receiver] = make_stop_channel();
    handle.release();
    EXPECT_FALSE(handle.active());
    EXPECT_TRUE(receiver.wait(fast_clock, kWait));
    EXPECT_TRUE(receiver.wait(fast_clock, kWait)) << "disconnected for good";
  }
  {
    auto [handle, receiver] = make_stop_channel();
    { StopHandle gone = std::move(handle); }
    EXPECT_TRUE(receiver.wait(fast_clock, kWait));
  }
  {
    auto [handle, receiver] = make_stop_channel();
    auto [other, other_receiver] = make_stop_channel();
    handle = std::move(other);  // replacing a handle releases the old one
    EXPECT_TRUE(receiver.wait(fast_clock, kWait));
    EXPECT_FALSE(other_receiver.wait(fast_clock, kWait));
  }
}

TEST(StopChannel, ReleaseWakesAThreadBlockedInALongWait) {
  auto [handle, receiver] = make_stop_channel();
  const Clock real_clock(1.0);
  std::thread waiter([&real_clock, r = std::move(receiver)]() mutable {
    EXPECT_TRUE(r.wait(real_clock, std::chrono::hours(1)));
  });
  handle.release();
  waiter.join();
}

}  // namespace
}  // namespace dirudo::support
