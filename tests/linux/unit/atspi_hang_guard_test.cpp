#include "platform/linux/accessibility/atspi_hang_guard.hpp"

#include <gtest/gtest.h>

namespace dirudo::platform::linux_backend {
namespace {

using std::chrono::milliseconds;
using Clock = AtspiHangGuard::Clock;

TEST(AtspiHangGuard, ATimeoutRefusesThatAppForACoolOffThatDoubles) {
  AtspiHangGuard guard;
  const Clock::time_point t0{};
  EXPECT_TRUE(guard.allows(":1.5", t0));
  guard.timed_out(":1.5", t0);
  EXPECT_FALSE(guard.allows(":1.5", t0 + milliseconds(999)));
  EXPECT_TRUE(guard.allows(":1.7", t0)) << "other apps are still asked";
  EXPECT_TRUE(guard.allows(":1.5", t0 + milliseconds(1000)));
  // The probe after the cool-off times out again: twice as long.
  const Clock::time_point t1 = t0 + milliseconds(1250);
  guard.timed_out(":1.5", t1);
  EXPECT_FALSE(guard.allows(":1.5", t1 + milliseconds(1999)));
  EXPECT_TRUE(guard.allows(":1.5", t1 + milliseconds(2000)));
}

TEST(AtspiHangGuard, TheCoolOffStopsGrowingAndAnAnswerEndsIt) {
  AtspiHangGuard guard;
  Clock::time_point t{};
  for (int i = 0; i < 10; ++i) {
    guard.timed_out(":1.5", t);
    t += AtspiHangGuard::kLongestCoolOff;
  }
  EXPECT_FALSE(guard.allows(":1.5", t - milliseconds(1)));
  EXPECT_TRUE(guard.allows(":1.5", t));
  guard.answered(":1.5");
  guard.timed_out(":1.5", t);
  EXPECT_TRUE(guard.allows(":1.5", t + AtspiHangGuard::kFirstCoolOff));
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
