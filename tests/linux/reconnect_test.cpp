// The sound server goes away and comes back: the connection and the mirror
// follow it, with nothing waiting on the dead server.
#include <gtest/gtest.h>

#include "platform/linux/audio/audio_processes.hpp"
#include "platform/linux/audio/pulse_connection.hpp"
#include "test_desktop.hpp"

namespace dirudo::platform::linux_backend {
namespace {

using dirudo::testing::ChildProcess;
using dirudo::testing::describe;
using dirudo::testing::eventually;
using dirudo::testing::find_process;
using dirudo::testing::read_processes;
using dirudo::testing::sound_server;
using dirudo::testing::start_app;

TEST(Reconnect, AfterTheServerRestartsTheMirrorSeesStreamsAgain) {
  PulseConnection::Options options;
  // The address is read once, so the restarted server has to be reachable at the same one.
  options.server = sound_server().address();
  auto connection = std::make_shared<PulseConnection>(options);
  auto mirror = std::make_shared<AudioMirror>(connection);
  LinuxAudioProcesses processes(mirror);
  {
    // The inner block destroys this app's handle before the second app is started, so the final
    // check rests on a stream made after the restart.
    ChildProcess app = start_app({"--record"}, "application.process.binary=zoom");
    ASSERT_TRUE(eventually([&] { return find_process(processes, app.pid()).has_value(); }));
    // Read while the app is visible, so it belongs to the connection before the stop. If it is 1,
    // the wait after the restart needs 2 or more.
    const std::uint64_t first_generation = mirror->snapshot()->generation;

    sound_server().stop();
    EXPECT_TRUE(eventually([&] { return !mirror->snapshot()->connected; }));
    EXPECT_TRUE(processes.read_process_object_list().empty());
    EXPECT_FALSE(connection->server_info().ready);
    sound_server().start();
    EXPECT_TRUE(eventually([&] {
      // Both conditions are checked on one snapshot, so they describe the same moment.
      const auto state = mirror->snapshot();
      return state->connected && state->generation > first_generation;
    }));
  }
  ChildProcess app = start_app({"--record"}, "application.process.binary=zoom");
  EXPECT_TRUE(eventually([&] {
    const auto p = find_process(processes, app.pid());
    // The one running input comes from --record, and the bundle ID is derived from the binary name
    // "zoom" given as a stream property.
    return p && p->running_input == 1 && p->bundle_id == "us.zoom.xos";
  })) << describe(read_processes(processes));
  EXPECT_TRUE(eventually([&] { return connection->server_info().default_source == "mic"; }));
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
