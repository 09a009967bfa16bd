/*
 * Pins down the contract of HandlerList: on adds a handler and emit runs the registered ones on
 * the calling thread, in order, before it returns. An ordinary exception from a handler is
 * contained, while a fatal one reaches the caller of emit. The later tests register during a
 * delivery, from inside a handler and from other threads.
 */
#include "core/dispatch.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/channel.hpp"

namespace dirudo {
namespace {

TEST(Dispatch, WithoutHandlersTheEventIsDropped) {
  HandlerList handlers;
  handlers.emit(Event::error("nobody listens"));
}

TEST(Dispatch, CallsHandlersInRegistrationOrderAsOftenAsRegistered) {
  HandlerList handlers;
  std::string calls;
  Handler a = [&](const Event&) { calls += "A"; };
  handlers.on(a);
  handlers.on([&](const Event&) { calls += "B"; });
  // The same callable is registered a second time on purpose: entries are not merged, so one emit
  // gives "ABA" and not "AB".
  handlers.on(a);
  handlers.emit(Event::permissions_granted());
  EXPECT_EQ(calls, "ABA");
}

TEST(Dispatch, EveryHandlerSeesTheSameEventObject) {
  HandlerList handlers;
  std::vector<const Event*> seen;
  for (int i = 0; i < 3; ++i) handlers.on([&](const Event& e) { seen.push_back(&e); });
  const Event event = Event::meeting_ended("Zoom");
  handlers.emit(event);
  // Compares addresses, so a copy of the event made for each handler would fail here even with
  // equal contents.
  EXPECT_EQ(seen, (std::vector<const Event*>(3, &event)));
}

TEST(Dispatch, AThrowingHandlerDoesNotStopTheDelivery) {
  HandlerList handlers;
  int later = 0;
  handlers.on([](const Event&) { throw std::runtime_error("handler bug"); });
  handlers.on([&](const Event&) { ++later; });
  handlers.emit(Event::error("x"));
  handlers.emit(Event::error("y"));
  EXPECT_EQ(later, 2);
}

TEST(Dispatch, FatalFailureInAHandlerIsNotSwallowed) {
  HandlerList handlers;
  handlers.on([](const Event&) { support::fatal("failed to spawn thread"); });
  // Unlike the runtime_error in the previous test, FatalError has to pass through emit.
  EXPECT_THROW(handlers.emit(Event::error("x")), support::FatalError);
}

TEST(Dispatch, HandlerRegisteredDuringADeliveryGetsTheNextEvents) {
  HandlerList handlers;
  std::vector<std::string> late;
  bool registered = false;
  handlers.on([&](const Event& e) {
    if (!registered) {
      registered = true;
      // Added while "first" is being delivered, so it misses that event and starts with "second".
      // The flag keeps the second delivery from adding another.
      handlers.on([&](const Event& seen) { late.push_back(seen.message); });
    }
    (void)e;
  });
  handlers.emit(Event::error("first"));
  handlers.emit(Event::error("second"));
  EXPECT_EQ(late, (std::vector<std::string>{"second"}));
}

TEST(Dispatch, RegisteringFromAnotherThreadDoesNotWaitForARunningDelivery) {
  HandlerList handlers;
  auto [registered_tx, registered_rx] = support::make_channel<int>(1);
  auto [entered_tx, entered_rx] = support::make_channel<int>(1);
  handlers.on([&, entered = std::move(entered_tx)](const Event&) mutable {
    entered.try_send(1);
    // Blocks until the other thread's `on` has returned: with a delivery
    // that held the list for its whole duration this would never finish.
    EXPECT_EQ(registered_rx.recv(), 1);
  });
  std::thread deliverer([&] { handlers.emit(Event::error("slow")); });
  // Waits until the delivery is inside the handler, so the registration below surely overlaps it.
  ASSERT_EQ(entered_rx.recv(), 1);
  handlers.on([](const Event&) {});
  registered_tx.try_send(1);
  deliverer.join();
}

TEST(Dispatch, ConcurrentDeliveriesAndRegistrations) {
  HandlerList handlers;
  std::atomic<int> calls{0};
  handlers.on([&](const Event&) { ++calls; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        if (t == 0 && i % 10 == 0) handlers.on([&](const Event&) { ++calls; });
        handlers.emit(Event::error("x"));
      }
    });
  }
  for (auto& t : threads) t.join();
  // The first handler alone accounts for 4 threads x 200 emits = 800 calls. The 20 handlers added
  // by thread 0 add a number that depends on timing, hence a lower bound.
  EXPECT_GE(calls.load(), 800);
}

}  // namespace
}  // namespace dirudo
