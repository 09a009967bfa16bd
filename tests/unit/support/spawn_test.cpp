#include "support/spawn.hpp"

#include <gtest/gtest.h>

#include <signal.h>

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

namespace dirudo::support {
namespace {

bool blocks(const sigset_t& mask, int signal) { return sigismember(&mask, signal) == 1; }

TEST(Spawn, ThreadsLeaveTheHostsSignalsToTheHost) {
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, nullptr, &before);
  auto [tx, rx] = make_channel<sigset_t>(1);
  spawn_detached([tx = std::move(tx)]() mutable {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    tx.try_send(mask);
  });
  const auto mask = rx.recv();
  ASSERT_TRUE(mask);
  for (int host_signal : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGUSR1}) {
    EXPECT_TRUE(blocks(*mask, host_signal)) << host_signal;
  }
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGABRT}) EXPECT_FALSE(blocks(*mask, fault)) << fault;

  sigset_t after;
  pthread_sigmask(SIG_BLOCK, nullptr, &after);
  EXPECT_EQ(blocks(after, SIGINT), blocks(before, SIGINT));  // the caller's mask is restored
}

}  // namespace
}  // namespace dirudo::support
