// The seam's audio processes against a real sound server: which apps the
// rules see, as what, capturing input or not, under which process ID.
#include "platform/linux/audio/audio_processes.hpp"

#include <gtest/gtest.h>
#include <pulse/stream.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "detection/detector.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/select.hpp"
#include "test_desktop.hpp"

namespace dirudo::platform::linux_backend {
namespace {

using dirudo::testing::ChildProcess;
using dirudo::testing::describe;
using dirudo::testing::eventually;
using dirudo::testing::find_process;
using dirudo::testing::OwnAudioProcesses;
using dirudo::testing::read_processes;
using dirudo::testing::SeenProcess;
using dirudo::testing::sound_server;
using dirudo::testing::start_app;

struct AppCase {
  const char* what;
  std::vector<std::string> arguments;
  std::string properties;  // PULSE_PROP
  std::optional<std::string> bundle_id;
  std::uint32_t running_input;
};

const AppCase kAppCases[] = {
    {"zoom capturing the microphone", {"--record"}, "application.process.binary=zoom",
     "us.zoom.xos", 1},
    {"zoom with its recording corked", {"--record", "--corked"},
     "application.process.binary=zoom", "us.zoom.xos", 0},
    {"zoom recording what the machine plays", {"--record=out.monitor"},
     "application.process.binary=zoom", "us.zoom.xos", 0},
    {"a level meter on the microphone", {"--record", "--peak"},
     "application.process.binary=zoom", "us.zoom.xos", 0},
    {"zoom only playing", {"--play"}, "application.process.binary=zoom", "us.zoom.xos", 0},
    {"zoom playing and capturing", {"--record", "--play"},
     "application.process.binary=zoom", "us.zoom.xos", 1},
    {"firefox-esr capturing", {"--record"},
     "application.name=Firefox application.process.binary=firefox-esr", "org.mozilla.firefox",
     1},
    {"an Electron app that calls itself Chromium", {"--record"},
     "application.name=Chromium application.process.binary=teams-for-linux",
     "com.microsoft.teams2", 1},
    {"Discord", {"--record"}, "application.process.binary=Discord", "com.hnc.Discord", 1},
    {"an app the table does not know", {"--record"},
     "application.name=Chromium application.process.binary=recorder", std::nullopt, 1},
    {"a browser whose audio helper captures", {"--browser", "--record"},
     "application.name='Chromium input' application.process.binary=chromium",
     "com.google.chrome", 1},
};

void PrintTo(const AppCase& c, std::ostream* out) { *out << c.what; }

class AppsOnTheServer : public ::testing::TestWithParam<AppCase> {};

TEST_P(AppsOnTheServer, AreSeenAsTheRulesExpect) {
  const AppCase& c = GetParam();
  OwnAudioProcesses backend;
  ChildProcess app = start_app(c.arguments, c.properties);
  std::optional<SeenProcess> last;
  const bool seen = eventually([&] {
    last = find_process(*backend.processes, app.pid());
    return last && last->bundle_id == c.bundle_id && last->running_input == c.running_input;
  });
  EXPECT_TRUE(seen) << c.what << ": seen " << describe(read_processes(*backend.processes))
                    << ", app pid " << app.pid();
  if (last) {
    EXPECT_NE(last->id, 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, AppsOnTheServer, ::testing::ValuesIn(kAppCases));

TEST(AudioProcesses, AnExecutableNamedLikeAnAppIsKnownByThatName) {
  // A copy, not a symlink: /proc/PID/exe resolves links.
  const std::filesystem::path zoom = std::filesystem::path(sound_server().directory()) / "zoom";
  std::filesystem::copy_file(dirudo::testing::stream_program(), zoom,
                             std::filesystem::copy_options::overwrite_existing);
  OwnAudioProcesses backend;
  ChildProcess app = start_app({"--record"}, "application.process.binary=recorder", zoom);
  EXPECT_TRUE(eventually([&] {
    const auto p = find_process(*backend.processes, app.pid());
    return p && p->bundle_id == "us.zoom.xos" && p->running_input == 1;
  })) << describe(read_processes(*backend.processes));
}

TEST(AudioProcesses, IdsStayWhileAProcessHasStreamsAndAreNeverReused) {
  OwnAudioProcesses backend;
  ChildProcess first = start_app({"--record"}, "application.process.binary=zoom");
  std::optional<SeenProcess> before;
  ASSERT_TRUE(eventually([&] { return (before = find_process(*backend.processes, first.pid())).has_value(); }));
  {
    ChildProcess second = start_app({"--record", "--streams=3"}, "application.process.binary=slack");
    ASSERT_TRUE(eventually([&] { return find_process(*backend.processes, second.pid()).has_value(); }));
    const auto again = find_process(*backend.processes, first.pid());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, before->id);
  }
  // The second app ended: it leaves the list, and the first keeps its id.
  std::set<platform::AudioObjectId> ids_seen;
  ASSERT_TRUE(eventually([&] { return read_processes(*backend.processes).size() == 1; }))
      << describe(read_processes(*backend.processes));
  for (const auto& p : read_processes(*backend.processes)) ids_seen.insert(p.id);
  EXPECT_EQ(ids_seen, std::set<platform::AudioObjectId>{before->id});
  first.stop();
  ChildProcess third = start_app({"--record"}, "application.process.binary=zoom");
  std::optional<SeenProcess> after;
  ASSERT_TRUE(eventually([&] { return (after = find_process(*backend.processes, third.pid())).has_value(); }));
  EXPECT_GT(after->id, before->id);
}

TEST(AudioProcesses, StreamsOfTheBackendsOwnConnectionAreNotAnApps) {
  OwnAudioProcesses backend;
  backend.mirror->start();
  ASSERT_TRUE(eventually([&] { return backend.mirror->snapshot()->connected; }));
  pa_stream* stream = backend.connection->locked([](pa_context* c) -> pa_stream* {
    if (!c) return nullptr;
    const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
    pa_stream* s = pa_stream_new(c, "dirudo capture", &spec, nullptr);
    pa_stream_connect_record(s, nullptr, nullptr, PA_STREAM_NOFLAGS);
    return s;
  });
  ASSERT_NE(stream, nullptr);
  const std::uint32_t own = backend.connection->own_client_index();
  // The recording is on the server, from this process...
  ASSERT_TRUE(eventually([&] {
    const auto state = backend.mirror->snapshot();
    for (const auto& [index, r] : state->recordings) {
      if (r.client == own) return true;
    }
    return false;
  }));
  // ...and still no process object stands for it.
  EXPECT_FALSE(find_process(*backend.processes, getpid()))
      << describe(read_processes(*backend.processes));
  backend.connection->locked([stream](pa_context*) {
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  });
}

TEST(AudioProcesses, TheDetectorFindsAZoomStandInCapturingTheMicrophone) {
  OwnAudioProcesses backend;
  auto platform = make_linux_platform(backend.mirror);
  ChildProcess app = start_app({"--record", "--play"}, "application.process.binary=zoom");
  Detection detection;
  EXPECT_TRUE(eventually([&] {
    detection = detect_meeting(*platform);
    return detection.pid == static_cast<std::uint32_t>(app.pid());
  })) << "detected pid " << detection.pid << " app " << detection.app;
  EXPECT_EQ(detection.app, "Zoom");
}

TEST(AudioProcesses, TheLinuxBackendIsChosenByNameAndUsesTheProcessConnection) {
  auto made = make_platform("linux", "");
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Platform>>(made));
  auto platform = std::get<std::shared_ptr<Platform>>(made);
  EXPECT_STREQ(platform->backend_name(), "linux");
  // The program's bare X server: a list, with nothing on it.
  const auto windows = platform->windows().copy_window_list(WindowListOption::OnScreenOnly);
  ASSERT_TRUE(windows.has_value());
  EXPECT_TRUE(windows->empty());
  ChildProcess app = start_app({"--record"}, "application.process.binary=zoom");
  EXPECT_TRUE(eventually([&] {
    const auto p = find_process(platform->audio_processes(), app.pid());
    return p && p->running_input == 1;
  })) << describe(read_processes(platform->audio_processes()));
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
