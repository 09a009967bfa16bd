// The sound server as --check sees it: who answers, its version, the default
// output and whether it has a monitor to record from, the default input.
// Asked on a connection of its own that never starts a server.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "check/report.hpp"

namespace dirudo::listen::check {

struct SoundServerState {
  enum class Reach { NoServer, NoAnswer, Answered } reach = Reach::NoServer;
  std::string error;  // why there is no server, in libpulse's words
  std::string name;
  std::string version;
  std::string default_sink;
  bool sink_found = false;
  std::string monitor;  // the default sink's monitor source; empty: none
  std::string default_source;
  bool source_found = false;
  bool source_is_monitor = false;
};

// Asks the server, giving up at `limit`.
SoundServerState probe_sound_server(std::chrono::milliseconds limit);

std::vector<Fact> sound_server_facts(const SoundServerState& state, std::chrono::milliseconds limit);

}  // namespace dirudo::listen::check
