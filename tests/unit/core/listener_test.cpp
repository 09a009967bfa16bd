/*
 * Covers the Listener's own state and lifecycle: defaults, stored settings, start and stop, and
 * what is released at the end. Most tests drive the public methods and then look at the
 * configuration, an event log or a snapshot of the recording slot. ListenerTestAccess plants a
 * meeting or recording directly, so stopping can be tested without real capture. A successful
 * start returns nullopt and needs a matching stop, as a running monitor holds a reference to its
 * listener.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"

namespace dirudo {
namespace {

using testing::EventLog;
using testing::make_listener;

TEST(Listener, StartsWithTheDefaults) {
  auto listener = make_listener();
  const ListenerConfig config = listener->config();
  EXPECT_EQ(config.sample_rate, 16000u);
  EXPECT_EQ(config.chunk_ms, 200u);
  EXPECT_EQ(config.output_dir, std::filesystem::current_path());
  EXPECT_FALSE(listener->auto_record_enabled());
  const RecordingSlot slot = ListenerTestAccess::slot(*listener);
  EXPECT_FALSE(slot.active);
  EXPECT_FALSE(slot.meeting_active);
  EXPECT_TRUE(slot.current_app.empty());
}

TEST(Listener, StoresConfigurationAsGiven) {
  auto listener = make_listener();
  // Zero and the 32-bit maximum are stored unchanged: the setter neither rejects nor clamps a
  // rate.
  for (std::uint32_t hz : {0u, 44100u, 4294967295u}) {
    listener->set_sample_rate(hz);
    EXPECT_EQ(listener->config().sample_rate, hz);
  }
  listener->set_output_dir("/does/not/exist/yet");
  EXPECT_EQ(listener->config().output_dir, "/does/not/exist/yet");
  EXPECT_EQ(listener->config().chunk_ms, 200u);
  listener->auto_record();
  EXPECT_TRUE(listener->auto_record_enabled());
}

TEST(Listener, StopWithoutStartDoesNothing) {
  auto listener = make_listener();
  EventLog log;
  listener->on(log.handler());
  listener->stop();
  listener->stop();
  EXPECT_TRUE(log.events().empty());
}

TEST(Listener, SecondStartIsRefusedUntilStopped) {
  auto listener = make_listener();
  EventLog log;
  listener->on(log.handler());
  ASSERT_EQ(listener->start(), std::nullopt);
  // Drops what the first start reported, so the emptiness check below sees just the refused one.
  log.clear();

  const auto again = listener->start();
  ASSERT_TRUE(again);
  EXPECT_EQ(again->text(), "monitor already started");
  EXPECT_TRUE(log.events().empty()) << "a refused start reports nothing";

  listener->stop();
  EXPECT_EQ(listener->start(), std::nullopt);
  listener->stop();
}

TEST(Listener, StopRunsBothCaptureStopsOnceAndKeepsTheMeeting) {
  auto listener = make_listener();
  ListenerTestAccess::set_meeting(*listener, "Zoom", true);
  std::vector<std::string> ran;
  ListenerTestAccess::set_active_recording(
      *listener, {[&] { ran.push_back("system audio"); }, [&] { ran.push_back("microphone"); }});
  ASSERT_EQ(listener->start(), std::nullopt);
  listener->stop();
  // The first stop has emptied the slot, so this one finds no capture stops left to run.
  listener->stop();
  EXPECT_EQ(ran, (std::vector<std::string>{"system audio", "microphone"}));
  const RecordingSlot slot = ListenerTestAccess::slot(*listener);
  EXPECT_FALSE(slot.active);
  EXPECT_TRUE(slot.meeting_active);
  EXPECT_EQ(slot.current_app, "Zoom");
}

TEST(Listener, DestructionEmptiesTheActiveRecording) {
  // Declared outside the block because the capture stops write to it while the listener is being
  // destroyed.
  std::vector<std::string> ran;
  {
    auto listener = make_listener();
    ListenerTestAccess::set_active_recording(
        *listener, {[&] { ran.push_back("system audio"); }, [&] { ran.push_back("microphone"); }});
  }
  EXPECT_EQ(ran, (std::vector<std::string>{"system audio", "microphone"}));
}

TEST(Listener, MonitoringKeepsTheListenerAliveUntilStopped) {
  auto listener = make_listener();
  std::weak_ptr<Listener> weak = listener;
  ASSERT_EQ(listener->start(), std::nullopt);
  // Drops the test's own reference; from here the listener can be reached through the weak pointer
  // alone.
  listener.reset();
  ASSERT_FALSE(weak.expired()) << "the monitor's hook still holds it";
  weak.lock()->stop();
  // The poll thread ends after its current (scaled) sleep, releasing the hook.
  EXPECT_TRUE(testing::eventually([&] { return weak.expired(); }));
}

TEST(Listener, OperationsFromManyThreadsAtOnce) {
  auto listener = make_listener();
  std::atomic<int> delivered{0};
  listener->on([&](const Event&) { ++delivered; });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // The offset by t makes the threads do different things at the same step: at i = 0 they
        // start, stop, register and set the rate. Over 50 steps each thread runs every case ten
        // times.
        switch ((t + i) % 5) {
          // A refusal is expected when another thread has already started the monitor, so the
          // result is ignored.
          case 0: (void)listener->start(); break;
          case 1: listener->stop(); break;
          case 2: listener->on([](const Event&) {}); break;
          case 3: listener->set_sample_rate(static_cast<std::uint32_t>(i)); break;
          case 4: listener->emit(Event::error("x")); break;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  // The last operation to run may have been a start. Without this stop the monitor would keep the
  // listener alive, with a handler that refers to the local counter.
  listener->stop();
  // The counting handler was registered before the threads began, so the 40 emits alone make this
  // positive.
  EXPECT_GT(delivered.load(), 0);
}

}  // namespace
}  // namespace dirudo
