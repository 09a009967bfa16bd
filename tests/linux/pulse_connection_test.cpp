// The connection: what it reports about the server, how it follows changes
// of the defaults, and that it never waits for a server that is not there.
#include "platform/linux/audio/pulse_connection.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/linux/audio/audio_mirror.hpp"
#include "platform/linux/audio/audio_processes.hpp"
#include "test_desktop.hpp"

namespace dirudo::platform::linux_backend {
namespace {

using dirudo::testing::eventually;
using dirudo::testing::sound_server;

// Returns the connection unstarted, so a test can register an observer or build a mirror on it
// before calling start().
std::shared_ptr<PulseConnection> connection_to(std::string server) {
  PulseConnection::Options options;
  options.server = std::move(server);
  return std::make_shared<PulseConnection>(options);
}

// Keeps every reported default sink in order of arrival, so back() is the newest report. The mutex
// lets the test thread poll while a report is being appended, and sinks() returns a copy that
// stays usable after the lock is released.
class DefaultsSeen final : public PulseObserver {
 public:
  void on_server_info(const ServerInfo& info) override {
    std::lock_guard lock(mutex_);
    sinks_.push_back(info.default_sink);
  }
  std::vector<std::string> sinks() const {
    std::lock_guard lock(mutex_);
    return sinks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> sinks_;
};

TEST(PulseConnection, ReportsTheDefaultsTheirFormatsAndItsOwnClient) {
  auto connection = connection_to(sound_server().address());
  connection->start();
  // Being ready is not enough here: both sample specs are optionals that are dereferenced below,
  // so the test has to stop if either is still empty.
  ASSERT_TRUE(eventually([&] {
    const ServerInfo info = connection->server_info();
    return info.ready && info.default_sink_spec && info.default_source_spec;
  })) << "the connection never became ready with both defaults";
  const ServerInfo info = connection->server_info();
  EXPECT_EQ(info.default_sink, "out");
  EXPECT_EQ(info.default_source, "mic");
  EXPECT_EQ(info.default_sink_monitor, "out.monitor");
  EXPECT_TRUE(pa_sample_spec_valid(&*info.default_sink_spec));
  EXPECT_TRUE(pa_sample_spec_valid(&*info.default_source_spec));
  EXPECT_NE(info.own_client_index, PA_INVALID_INDEX);
  EXPECT_EQ(info.generation, 1u);
  // The index is the one the server lists for this connection.
  EXPECT_NE(sound_server().pactl({"list", "short", "clients"})
                .find(std::to_string(info.own_client_index) + "\t"),
            std::string::npos);
}

TEST(PulseConnection, TellsObserversWhenTheDefaultOutputChanges) {
  auto connection = connection_to(sound_server().address());
  auto seen = std::make_shared<DefaultsSeen>();
  // Added before start(), so the first report cannot slip past the observer.
  connection->add_observer(seen);
  connection->start();
  // The later back() calls need at least one entry. The list only grows, so this one wait covers
  // them all.
  ASSERT_TRUE(eventually([&] { return !seen->sinks().empty(); }));
  EXPECT_EQ(seen->sinks().back(), "out");

  const std::string module =
      sound_server().pactl({"load-module", "module-null-sink", "sink_name=other"});
  sound_server().pactl({"set-default-sink", "other"});
  // EXPECT rather than ASSERT, so that a failure still reaches the lines below that restore the
  // default. The server is shared with the other tests, and the first one requires "out".
  EXPECT_TRUE(eventually([&] { return seen->sinks().back() == "other"; }));
  EXPECT_TRUE(eventually([&] { return connection->server_info().default_sink_monitor == "other.monitor"; }));
  sound_server().pactl({"set-default-sink", "out"});
  // pactl prints the new module's index and a newline, so "23\n" becomes "23". Without a newline,
  // find() gives npos and the whole text is kept.
  sound_server().pactl({"unload-module", module.substr(0, module.find('\n'))});
  // The list already starts with "out", so only its last entry shows that the change back was
  // reported.
  EXPECT_TRUE(eventually([&] { return seen->sinks().back() == "out"; }));
  connection->remove_observer(seen);
}

TEST(PulseConnection, RunsPostedTasksInOrderOnTheMainloopThread) {
  auto connection = connection_to(sound_server().address());
  connection->start();
  // The tasks hold these three through shared pointers captured by value, so a task that runs
  // after a failed assertion has left the test still writes to live memory.
  auto order = std::make_shared<std::vector<int>>();
  auto on_thread = std::make_shared<std::atomic<int>>(0);
  auto done = std::make_shared<std::atomic<bool>>(false);
  for (int i = 0; i < 50; ++i) {
    // The connection is captured as a raw pointer, so a queued task does not keep it alive.
    connection->post([=, c = connection.get()](pa_context*) {
      order->push_back(i);  // only the mainloop thread touches it
      if (c->in_mainloop_thread()) ++*on_thread;
      if (i == 49) *done = true;
    });
  }
  ASSERT_TRUE(eventually([&] { return done->load(); }));
  std::vector<int> expected(50);
  for (int i = 0; i < 50; ++i) expected[i] = i;
  // The vector has no mutex of its own, so it is compared under the connection's lock.
  connection->locked([&](pa_context*) { EXPECT_EQ(*order, expected); });
  EXPECT_EQ(on_thread->load(), 50);
}

TEST(PulseConnection, WithNoServerItStartsAndSeesNothing) {
  auto connection = connection_to("unix:/nonexistent/dirudo/native");
  auto mirror = std::make_shared<AudioMirror>(connection);
  LinuxAudioProcesses processes(mirror);
  // Neither call waits for the server.
  EXPECT_TRUE(processes.read_process_object_list().empty());
  connection->start();
  auto retried = std::make_shared<std::atomic<bool>>(false);
  // Several connect attempts pass while the test waits for a posted task.
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  // Turns true only if the task ran and was handed a null context. A task given a live context
  // would leave it false, and the wait below would time out.
  connection->post([retried](pa_context* ready) { *retried = ready == nullptr; });
  ASSERT_TRUE(eventually([&] { return retried->load(); }));
  EXPECT_FALSE(connection->server_info().ready);
  EXPECT_EQ(connection->own_client_index(), PA_INVALID_INDEX);
  EXPECT_FALSE(mirror->snapshot()->connected);
  EXPECT_TRUE(processes.read_process_object_list().empty());
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
