// A sound server of the tests' own: PulseAudio, or PipeWire with its pulse
// server, in a runtime directory of its own, with a null sink "out" (the
// default output; what the machine plays is on "out.monitor") and an input
// "mic" (the default input). Every process it starts is ended by its ID.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace dirudo::testing {

enum class SoundServerKind { PulseAudio, PipeWire };

const char* sound_server_name(SoundServerKind kind);

class SoundServer {
 public:
  // Starts the server and waits until it answers. Throws std::runtime_error
  // saying what is missing when it cannot.
  explicit SoundServer(SoundServerKind kind);
  ~SoundServer();
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  SoundServerKind kind() const { return kind_; }
  // The server's own directory; removed with the server.
  const std::string& directory() const { return directory_; }
  // "unix:/.../native", for PULSE_SERVER or pa_context_connect.
  const std::string& address() const { return address_; }
  // The variables a client of this server needs (and never autospawns).
  std::map<std::string, std::string> client_environment() const;
  // Points this process's own libpulse clients at the server.
  void export_to_this_process() const;

  // Ends the server's processes and starts them again on the same address.
  void restart();
  // Ends the server's processes (restart() brings them back).
  void stop();
  void start();

  // Runs a pactl command against the server; its standard output, or a
  // runtime_error when it fails.
  std::string pactl(const std::vector<std::string>& arguments) const;

 private:
  void start_pulseaudio();
  void start_pipewire();
  void wait_until_answering(std::chrono::milliseconds limit);
  std::map<std::string, std::string> server_environment() const;

  SoundServerKind kind_;
  std::string directory_;
  std::string address_;
  std::string log_path_;
  std::map<std::string, std::string> bus_;
  // Started in order; ended in reverse order.
  std::vector<ChildProcess> processes_;
};

// Fails with the reason when `program` is not installed.
void require_program(const std::string& program, const std::string& package);

}  // namespace dirudo::testing
