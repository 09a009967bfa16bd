#include "support/clock.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace dirudo::support {
namespace {

TEST(Clock, ScalesSystemTimeIntoRealTime) {
  Clock clock(0.05);
  EXPECT_EQ(clock.to_real(std::chrono::seconds(20)), std::chrono::seconds(1));
  clock.set_scale(1.0);
  EXPECT_EQ(clock.to_real(std::chrono::milliseconds(300)), std::chrono::milliseconds(300));
}

TEST(Clock, NowNeverGoesBackAcrossScaleChanges) {
  Clock clock(1.0);
  Duration last = clock.now();
  for (double scale : {0.001, 10.0, 0.5, 1e-6, 1.0}) {
    clock.set_scale(scale);
    const Duration now = clock.now();
    EXPECT_GE(now, last);
    last = now;
  }
}

TEST(Clock, RefusesScalesThatAreNotPositive) {
  for (double bad : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(Clock{bad}, std::invalid_argument) << bad;
  }
}

}  // namespace
}  // namespace dirudo::support
