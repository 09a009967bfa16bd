// Apps in a sandbox of their own against a real sound server: a stand-in
// started in a PID and mount namespace of its own (dirudo_test_sandbox), as
// a Flatpak runs an app, gives the server its ID inside the sandbox; the
// audio process list and the detection must report its host ID.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "detection/detector.hpp"
#include "platform/linux/process/host_pid.hpp"
#include "platform/linux/linux_platform.hpp"
#include "platform/linux/process/process_identity.hpp"
#include "fixture_files.hpp"
#include "test_desktop.hpp"

namespace dirudo::platform::linux_backend {
namespace {

namespace fs = std::filesystem;
using dirudo::testing::ChildProcess;
using dirudo::testing::describe;
using dirudo::testing::eventually;
using dirudo::testing::find_process;
using dirudo::testing::OwnAudioProcesses;
using dirudo::testing::read_processes;
using dirudo::testing::read_file;
using dirudo::testing::SeenProcess;
using dirudo::testing::sound_server;

// The host processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> children;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string stat = read_file((entry.path() / "stat").string());
    if (parse_stat_parent(stat) == parent) children.push_back(std::stoi(name));
  }
  return children;
}

// The stream stand-in, copied under `name` (the executable is what libpulse
// reports as the binary), running as process 2 of a sandbox of its own with
// /.flatpak-info naming `app_id` ("-": none), its streams ready.
struct SandboxedApp {
  SandboxedApp(const std::string& name, const std::string& app_id,
               const std::vector<std::string>& arguments) {
    if (geteuid() != 0) {
      throw std::runtime_error("a sandbox of PID and mount namespaces needs root here");
    }
    const fs::path directory = sound_server().directory();
    const fs::path program = directory / name;
    fs::copy_file(dirudo::testing::stream_program(), program,
                  fs::copy_options::overwrite_existing);
    std::string root = (directory / "sandbox-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) throw std::runtime_error("no sandbox root directory");
    std::vector<std::string> argv{DIRUDO_TEST_SANDBOX, root, app_id, program.string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    sandbox = ChildProcess::start(argv, sound_server().client_environment(),
                                  (directory / "sandboxes.log").string());
    if (!sandbox.wait_for_line("ready", std::chrono::seconds(20))) {
      throw std::runtime_error("the sandboxed stand-in did not get its streams ready (see " +
                               (directory / "sandboxes.log").string() + ")");
    }
    // The sandbox's host side, its init (1 inside), the app.
    const std::vector<pid_t> init = children_of(sandbox.pid());
    if (init.size() == 1) {
      const std::vector<pid_t> app = children_of(init.front());
      if (app.size() == 1) host_pid = app.front();
    }
    if (host_pid == 0) throw std::runtime_error("the sandboxed stand-in's host process not found");
    // 2 inside, as a Flatpak app usually is; more where a sanitizer's own
    // threads in the sandbox's init took IDs first.
    const auto ids = read_namespace_pids({}, host_pid);
    if (!ids || ids->size() < 2) throw std::runtime_error("the stand-in's ID inside the sandbox not found");
    inner_pid = ids->back();
  }

  ChildProcess sandbox;  // ended by its ID; it ends the sandbox's processes
  pid_t host_pid = 0;
  pid_t inner_pid = 0;  // its ID inside the sandbox, which it gives the server
};

// The client on the server that gives `pid` as its application.process.id.
std::optional<MirroredClient> client_giving_pid(const AudioMirror& mirror, pid_t pid) {
  const auto state = mirror.snapshot();
  for (const auto& [index, client] : state->clients) {
    if (client.properties.find("application.process.id") == std::to_string(pid)) return client;
  }
  return std::nullopt;
}

struct SandboxCase {
  const char* what;
  std::string name;
  std::string app_id;
  std::optional<std::string> bundle_id;
};

const SandboxCase kSandboxCases[] = {
    {"a Flatpak Zoom", "zoom", "us.zoom.Zoom", "us.zoom.xos"},
    {"a Flatpak the table does not know, whatever its binary", "zoom", "org.example.Recorder",
     std::nullopt},
    {"a sandbox of no Flatpak, found by its binary", "zoom", "-", "us.zoom.xos"},
};

void PrintTo(const SandboxCase& c, std::ostream* out) { *out << c.what; }

class SandboxedApps : public ::testing::TestWithParam<SandboxCase> {};

TEST_P(SandboxedApps, AreReportedByTheirHostId) {
  const SandboxCase& c = GetParam();
  OwnAudioProcesses backend;
  SandboxedApp app(c.name, c.app_id, {"--record"});
  ASSERT_NE(app.host_pid, app.inner_pid);
  // The server is told the ID inside the sandbox...
  std::optional<MirroredClient> client;
  ASSERT_TRUE(eventually([&] {
    backend.processes->read_process_object_list();
    return (client = client_giving_pid(*backend.mirror, app.inner_pid)).has_value();
  })) << "no client gave the sandbox's ID " << app.inner_pid;
  // (PipeWire's pulse server reads the sandbox's .flatpak-info itself and
  // names the app to its clients; PulseAudio names nothing.)
  const std::optional<std::string_view> named = client->properties.find("pipewire.access.portal.app_id");
  if (sound_server().kind() == dirudo::testing::SoundServerKind::PipeWire && c.app_id != "-") {
    EXPECT_EQ(named, std::optional<std::string_view>(c.app_id));
  } else {
    EXPECT_EQ(named, std::nullopt);
  }
  // ...and the list reports the host's.
  std::optional<SeenProcess> seen;
  EXPECT_TRUE(eventually([&] {
    seen = find_process(*backend.processes, app.host_pid);
    return seen && seen->bundle_id == c.bundle_id && seen->running_input == 1;
  })) << c.what << ": seen " << describe(read_processes(*backend.processes)) << ", host pid "
      << app.host_pid;
  EXPECT_FALSE(find_process(*backend.processes, app.inner_pid)) << describe(read_processes(*backend.processes));
}

INSTANTIATE_TEST_SUITE_P(Table, SandboxedApps, ::testing::ValuesIn(kSandboxCases));

TEST(SandboxedApp, TheDetectorReportsAFlatpakZoomByItsHostId) {
  OwnAudioProcesses backend;
  auto platform = make_linux_platform(backend.mirror);
  SandboxedApp app("zoom", "us.zoom.Zoom", {"--record", "--play"});
  Detection detection;
  EXPECT_TRUE(eventually([&] {
    detection = detect_meeting(*platform);
    return detection.pid == static_cast<std::uint32_t>(app.host_pid);
  })) << "detected pid " << detection.pid << " app " << detection.app << ", host pid "
      << app.host_pid;
  EXPECT_EQ(detection.app, "Zoom");
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
