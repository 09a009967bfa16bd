#include "support/breakable_lock.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace dirudo::support {
namespace {

template <class Body>
void expect_fatal_broken_lock(Body&& body) {
  try {
    body();
    FAIL() << "expected a fatal failure";
  } catch (const FatalError& e) {
    EXPECT_EQ(e.text(), kBrokenLockText);
  }
}

TEST(Guarded, FatalFailureThroughTheHolderBreaksTheLockForGood) {
  Guarded<int> value(1);
  EXPECT_THROW(
      {
        auto v = value.lock();
        *v = 2;
        fatal("out of threads");
      },
      FatalError);
  EXPECT_TRUE(value.broken());
  expect_fatal_broken_lock([&] { value.lock(); });
  expect_fatal_broken_lock([&] { value.lock(); });
}

TEST(Guarded, NormalReleaseAndUnrelatedUnwindingLeaveItWhole) {
  Guarded<int> value(1);
  { *value.lock() = 5; }
  EXPECT_FALSE(value.broken());

  // Taken and released normally by a destructor that runs while another
  // failure unwinds: that holder did not fail.
  struct TouchOnDestruction {
    Guarded<int>* v;
    ~TouchOnDestruction() { *v->lock() += 1; }
  };
  EXPECT_THROW(
      {
        TouchOnDestruction touch{&value};
        throw std::runtime_error("unrelated");
      },
      std::runtime_error);
  EXPECT_FALSE(value.broken());
  EXPECT_EQ(*value.lock(), 6);
}

TEST(SharedGuarded, FailureUnderASharedHoldBreaksReadersAndWriters) {
  SharedGuarded<int> value(3);
  EXPECT_EQ(*value.read(), 3);
  EXPECT_THROW(
      {
        auto r = value.read();
        fatal("boom");
      },
      FatalError);
  expect_fatal_broken_lock([&] { value.read(); });
  expect_fatal_broken_lock([&] { value.write(); });
}

TEST(SharedGuarded, FailureUnderTheExclusiveHoldBreaksIt) {
  SharedGuarded<int> value(3);
  EXPECT_THROW(
      {
        auto w = value.write();
        *w = 4;
        throw std::bad_alloc();
      },
      std::bad_alloc);
  expect_fatal_broken_lock([&] { value.read(); });
}

}  // namespace
}  // namespace dirudo::support
