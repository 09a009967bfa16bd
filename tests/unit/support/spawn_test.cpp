#include "support/spawn.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "support/channel.hpp"
#include "support/fatal.hpp"

namespace dirudo::support {
namespace {

TEST(Spawn, RunsTheBodyOnAnotherThread) {
  auto [tx, rx] = make_channel<std::thread::id>(1);
  spawn_detached([tx = std::move(tx)]() mutable { tx.try_send(std::this_thread::get_id()); });
  auto id = rx.recv();
  ASSERT_TRUE(id);
  EXPECT_NE(*id, std::this_thread::get_id());
}

TEST(Spawn, FatalFailureInTheBodyGoesToStandardErrorAndEndsTheThread) {
  // The sender lives in the body's captures, so the channel disconnects only
  // after the body has ended and its failure has been reported.
  auto [tx, rx] = make_channel<int>(1);
  ::testing::internal::CaptureStderr();
  spawn_detached([tx = std::move(tx)]() mutable {
    (void)tx;
    fatal("boom");
  });
  EXPECT_EQ(rx.recv(), std::nullopt);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "boom\n");
}

TEST(CatchFatal, TurnsFatalFailuresAndMemoryExhaustionIntoText) {
  EXPECT_EQ(catch_fatal([] {}), std::nullopt);
  EXPECT_EQ(catch_fatal([] { fatal("x"); }), "x");
  EXPECT_EQ(catch_fatal([] { throw std::bad_alloc(); }), std::string(kOutOfMemoryText));
}

}  // namespace
}  // namespace dirudo::support
