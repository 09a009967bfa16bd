#include "sound_server.hpp"

#include "fixture_files.hpp"

#include <stdlib.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace dirudo::testing {

namespace fs = std::filesystem;


const char* sound_server_name(SoundServerKind kind) {
  return kind == SoundServerKind::PulseAudio ? "PulseAudio" : "PipeWire";
}


SoundServer::SoundServer(SoundServerKind kind) : kind_(kind), directory_(make_directory("sound")) {
  // Servers and buses that detach stay this process's descendants, so they
  // can be ended by their IDs.
  adopt_orphans();
  address_ = "unix:" + directory_ + "/pulse/native";
  log_path_ = directory_ + "/server.log";
  write_file(directory_ + "/client.conf", "autospawn = no\n");
  try {
    start();
  } catch (...) {
    stop();
    fs::remove_all(directory_);
    throw;
  }
}

SoundServer::~SoundServer() {
  stop();
  // The accessibility bus is the X desktop's (its session bus started it),
  // and the desktop ends it. Ended with a sound server that a test made for
  // one browser, the next browser would start a new one, which this
  // process's libatspi, connected once, never sees.
  end_adopted_processes_but_accessibility_bus();
  remove_directory(directory_);
}


std::map<std::string, std::string> SoundServer::client_environment() const {
  return {{"PULSE_SERVER", address_},
          {"PULSE_RUNTIME_PATH", directory_ + "/pulse"},
          {"PULSE_CLIENTCONFIG", directory_ + "/client.conf"},
          {"PULSE_COOKIE", directory_ + "/cookie"}};
}

void SoundServer::export_to_this_process() const {
  for (const auto& [name, value] : client_environment()) setenv(name.c_str(), value.c_str(), 1);
}

std::map<std::string, std::string> SoundServer::server_environment() const {
  std::map<std::string, std::string> env = bus_;
  env["XDG_RUNTIME_DIR"] = directory_;
  env["HOME"] = directory_;
  env["PULSE_RUNTIME_PATH"] = directory_ + "/pulse";
  // The test's own PULSE_SERVER must not send the server to itself.
  env["PULSE_SERVER"] = "";
  env["PIPEWIRE_RUNTIME_DIR"] = directory_;
  return env;
}

void SoundServer::start() {
  if (kind_ == SoundServerKind::PulseAudio) {
    start_pulseaudio();
  } else {
    start_pipewire();
  }
}

void SoundServer::stop() {
  while (!processes_.empty()) {
    processes_.back().stop();
    processes_.pop_back();
  }
  bus_.clear();
  std::error_code ignored;
  fs::remove(directory_ + "/pulse/native", ignored);
}

void SoundServer::restart() {
  stop();
  start();
}

void SoundServer::start_pulseaudio() {
  require_program("pulseaudio", "pulseaudio");
  require_program("pactl", "pulseaudio-utils");
  const std::string script = directory_ + "/server.pa";
  write_file(script,
             "load-module module-native-protocol-unix auth-anonymous=1\n"
             "load-module module-null-sink sink_name=out\n"
             "load-module module-sine-source source_name=mic frequency=440\n"
             "set-default-sink out\n"
             "set-default-source mic\n");
  // As root it warns that it is meant for --system, and runs.
  processes_.push_back(ChildProcess::start(
      {"pulseaudio", "-n", "-F", script, "--exit-idle-time=-1", "--daemonize=no",
       "--use-pid-file=no", "--disable-shm=no", "--log-target=stderr"},
      server_environment(), log_path_));
  wait_until_answering(std::chrono::seconds(15));
}

void SoundServer::start_pipewire() {
  require_program("pipewire", "pipewire");
  require_program("wireplumber", "wireplumber");
  require_program("pipewire-pulse", "pipewire-pulse");
  require_program("dbus-daemon", "dbus");
  require_program("pactl", "pulseaudio-utils");
  // A session bus of its own: the session manager wants one.
  processes_.push_back(ChildProcess::start(
      {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"},
      server_environment(), log_path_));
  const std::optional<std::string> bus = processes_.back().read_line(std::chrono::seconds(10));
  if (!bus || bus->empty()) throw std::runtime_error("the session bus did not start: " + read_file(log_path_));
  bus_["DBUS_SESSION_BUS_ADDRESS"] = *bus;
  // Its clients give up at once when its socket is not there yet ("Failed
  // to connect to PipeWire"): they start once it is.
  processes_.push_back(ChildProcess::start({"pipewire"}, server_environment(), log_path_));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!fs::exists(directory_ + "/pipewire-0")) {
    if (!processes_.back().running()) {
      throw std::runtime_error("pipewire ended at start: " + read_file(log_path_));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      throw std::runtime_error("pipewire made no socket within 20 s: " + read_file(log_path_));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (const char* program : {"wireplumber", "pipewire-pulse"}) {
    processes_.push_back(ChildProcess::start({program}, server_environment(), log_path_));
  }
  wait_until_answering(std::chrono::seconds(20));
  // PipeWire has no sine source: the input is a null sink's monitor remapped
  // into an ordinary source. pipewire-pulse answers before the session
  // manager has set up all it serves, and a busy machine sees a step refused
  // then: each is tried again for a while.
  const auto configure = [&](const std::vector<std::string>& arguments) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      try {
        pactl(arguments);
        return;
      } catch (const std::runtime_error&) {
        if (std::chrono::steady_clock::now() > deadline) throw;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  };
  configure({"load-module", "module-null-sink", "sink_name=out"});
  configure({"load-module", "module-null-sink", "sink_name=micsink"});
  configure({"load-module", "module-remap-source", "source_name=mic", "master=micsink.monitor"});
  configure({"set-default-sink", "out"});
  configure({"set-default-source", "mic"});
}

void SoundServer::wait_until_answering(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (fs::exists(directory_ + "/pulse/native")) {
      try {
        pactl({"info"});
        return;
      } catch (const std::runtime_error&) {
      }
    }
    for (auto& p : processes_) {
      if (!p.running()) {
        throw std::runtime_error(std::string(sound_server_name(kind_)) +
                                 " ended at start: " + read_file(log_path_));
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  throw std::runtime_error(std::string(sound_server_name(kind_)) +
                           " did not answer: " + read_file(log_path_));
}

std::string SoundServer::pactl(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ChildProcess p = ChildProcess::start(argv, client_environment(), log_path_);
  std::string output = p.read_all_output();
  const std::optional<int> status = p.wait_exit(std::chrono::seconds(10));
  if (status != 0) throw std::runtime_error("pactl failed: " + output);
  return output;
}

}  // namespace dirudo::testing
