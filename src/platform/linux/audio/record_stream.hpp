// One recording stream on the sound server, the part the output and the
// microphone captures share: opened on a named source and waited for within
// a limit, its data handed to a reader on the mainloop thread, moved to
// another source while it runs, drained before it stops.
#pragma once

#include <pulse/channelmap.h>
#include <pulse/sample.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/linux/audio/pulse_connection.hpp"

namespace dirudo::platform::linux_backend {

// Called on the mainloop thread with the lock held, with the pieces the
// server delivered joined into one buffer, a fragment or a little more at a
// time (what is left at a stop may be less); a hole in the stream arrives as
// silence. Must not block.
using StreamReader = std::function<void(const void* data, std::size_t bytes)>;

// How much sound a recording stream asks the server to send at once: as
// much as one chunk of a recording (200 ms), so that a delivery makes about
// one chunk. PipeWire sends a recording the fragment it asked for and
// nothing smaller, so the fragment sets how often the mainloop thread and
// the chunks' collectors wake, and here a wake-up costs about as much as
// the work it wakes for (20 ms made the mainloop the recording's largest
// cost; at 100 ms it still took as much as a parec on each source). The
// price is the tail: at a stop, what the server has not yet sent (on
// PipeWire up to a fragment) is not in the recording, as the part of a
// chunk the microphone has not filled is not either.
inline constexpr std::chrono::milliseconds kDeliveryPeriod{200};
std::size_t delivery_bytes(const pa_sample_spec& spec);

struct RecordRequest {
  std::string name;    // media.name on the server
  std::string source;  // the source to record
  pa_sample_spec spec{};
  std::optional<pa_channel_map> channel_map;  // nothing: the server's default for the count
  std::size_t fragment_bytes = 0;             // how much the server sends at once
};

// Why a stream could not be opened: the server's error code and the words
// for the user.
struct StreamFailure {
  int code = 0;
  std::string text;
};

class RecordStream {
 public:
  // Opens the stream and waits at most `limit` for the server to make it
  // ready. Never holds the mainloop lock while waiting. Nothing reaches the
  // reader before start().
  static std::variant<std::unique_ptr<RecordStream>, StreamFailure> open(
      std::shared_ptr<PulseConnection> connection, const RecordRequest& request,
      std::chrono::milliseconds limit);

  // Disconnects; no reader call runs once this returns.
  ~RecordStream();
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;

  // What the server really gave, and where the stream records now.
  pa_sample_spec sample_spec() const { return spec_; }
  std::string device_name() const;
  // Still ready on a server that is there.
  bool alive() const;

  // The reader from now on (an empty one stops delivery).
  void set_reader(StreamReader reader);
  // Starts delivery; the server's error when the stream is gone.
  std::optional<StreamFailure> start();
  // Hands everything already received to the reader, then stops delivery.
  void drain_and_stop();
  // From now on, whenever the server's defaults change, the stream moves to
  // the source `pick` names (empty: stay), so that it keeps recording what
  // the user now uses.
  void follow_default(std::function<std::string(const ServerInfo&)> pick);

  struct Shared;  // what the server's callbacks reach

 private:
  RecordStream(std::shared_ptr<PulseConnection> connection, std::shared_ptr<Shared> shared,
               pa_sample_spec spec);

  std::shared_ptr<PulseConnection> connection_;
  std::shared_ptr<Shared> shared_;
  pa_sample_spec spec_;
  std::shared_ptr<PulseObserver> follower_;
};

// The words for a server error code, "Connection refused" and the like.
std::string server_error_text(int code);

}  // namespace dirudo::platform::linux_backend
