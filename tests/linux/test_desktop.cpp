#include "test_desktop.hpp"

#include <sstream>
#include <stdexcept>
#include <thread>

namespace dirudo::testing {

std::string stream_program() { return DIRUDO_TEST_STREAM; }

ChildProcess start_app(const std::vector<std::string>& arguments, const std::string& properties,
                       const std::string& program) {
  std::vector<std::string> argv{program.empty() ? stream_program() : program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  auto environment = sound_server().client_environment();
  // The map is this call's own copy, so the claimed properties reach this app alone.
  environment["PULSE_PROP"] = properties;
  ChildProcess app =
      ChildProcess::start(argv, environment, sound_server().directory() + "/apps.log");
  if (!app.wait_for_line("ready", std::chrono::seconds(20))) {
    throw std::runtime_error("the stream stand-in did not get its streams ready (see " +
                             sound_server().directory() + "/apps.log)");
  }
  return app;
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The condition is tested before the clock, so it runs at least once even with a zero limit.
  // With a 50 ms limit and a quick condition, tests fall near 0, 20, 40 and 60 ms, and only the
  // last gives up.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<SeenProcess> read_processes(platform::AudioProcesses& processes) {
  std::vector<SeenProcess> seen;
  for (const platform::AudioObjectId id : processes.read_process_object_list()) {
    // The values must follow the field order of SeenProcess.
    seen.push_back({id, processes.read_bundle_id(id), processes.read_is_running_input(id),
                    processes.read_pid(id)});
  }
  return seen;
}

std::optional<SeenProcess> find_process(platform::AudioProcesses& processes, std::int32_t pid) {
  for (const SeenProcess& p : read_processes(processes)) {
    // The first match wins should two objects share a pid.
    if (p.pid == pid) return p;
  }
  return std::nullopt;
}

std::string describe(const std::vector<SeenProcess>& seen) {
  std::ostringstream out;
  out << "[";
  for (const SeenProcess& p : seen) {
    // A missing bundle ID shows as "(none)", an empty one as nothing; an empty list gives "[ ]".
    out << " {id " << p.id << ", pid " << p.pid << ", bundle "
        << (p.bundle_id ? *p.bundle_id : "(none)") << ", running input " << p.running_input
        << "}";
  }
  out << " ]";
  return out.str();
}

}  // namespace dirudo::testing
