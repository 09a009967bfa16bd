// A live copy of what the sound server has: its clients, recording streams
// (source outputs), playback streams (sink inputs) and sources. It is filled
// on every (re)connect and kept current by the server's change events, so a
// detection pass reads local memory instead of asking the server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/linux/audio/pulse_connection.hpp"

namespace dirudo::platform::linux_backend {

// A property list as the server gave it, sorted by key; values are the
// bytes of the string properties.
class Properties {
 public:
  Properties() = default;
  explicit Properties(std::vector<std::pair<std::string, std::string>> entries);
  // Nothing when the key is absent.
  std::optional<std::string_view> find(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, std::string>> entries_;
};

struct MirroredClient {
  Properties properties;
};

struct MirroredStream {
  // The owning client; PA_INVALID_INDEX for streams a server module made.
  std::uint32_t client = PA_INVALID_INDEX;
  // The source recorded from, or the sink played to.
  std::uint32_t device = PA_INVALID_INDEX;
  bool corked = false;
  // How the server converts the stream: "peaks" for a level-meter stream.
  std::string resample_method;
  Properties properties;
};

struct MirroredSource {
  std::string name;
  // The sink whose output this source monitors; PA_INVALID_INDEX for a
  // source that is a real input.
  std::uint32_t monitor_of_sink = PA_INVALID_INDEX;
};

struct MirrorState {
  bool connected = false;
  std::uint64_t generation = 0;  // the connection's, see ServerInfo
  std::uint32_t own_client_index = PA_INVALID_INDEX;
  std::map<std::uint32_t, MirroredClient> clients;
  std::map<std::uint32_t, MirroredStream> recordings;  // source outputs
  std::map<std::uint32_t, MirroredStream> playbacks;   // sink inputs
  std::map<std::uint32_t, MirroredSource> sources;
};

class AudioMirror {
 public:
  // The process's mirror, on the process's connection; never destroyed.
  static std::shared_ptr<AudioMirror> process_mirror();

  explicit AudioMirror(std::shared_ptr<PulseConnection> connection);
  // Detaches from the connection without waiting: replies still on their way
  // are cancelled on the mainloop thread.
  ~AudioMirror();
  AudioMirror(const AudioMirror&) = delete;
  AudioMirror& operator=(const AudioMirror&) = delete;

  // Attaches to the connection and starts it; later calls do nothing.
  void start();

  // The latest complete picture; cheap (no copy of the contents).
  std::shared_ptr<const MirrorState> snapshot() const;

  const std::shared_ptr<PulseConnection>& connection() const { return connection_; }

  class Observer;

 private:
  std::shared_ptr<PulseConnection> connection_;
  std::shared_ptr<Observer> observer_;
  std::once_flag started_;
};

}  // namespace dirudo::platform::linux_backend
