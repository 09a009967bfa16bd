// The seam's audio process objects on Linux: one object per process that has
// a stream on the sound server, read from the audio mirror. An object's id
// stays the same for as long as its process keeps a stream; ids are never
// reused and never 0.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/audio/audio_mirror.hpp"
#include "platform/linux/process/process_identity.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// Whether a recording stream is the kind that means someone is being heard:
// running (not corked), on a real input (not a monitor of what the machine
// plays) and not a level meter's probe.
bool records_input(const MirroredStream& recording, const MirrorState& state);

// A level-meter stream (PA_STREAM_PEAK_DETECT): PulseAudio converts it with
// the "peaks" method; PipeWire marks it resample.peaks = "true".
bool is_peak_detect(const MirroredStream& stream);

// The process a client stands for, as the detection rules see it.
struct ClientProcess {
  pid_t pid = 0;  // 0: not known
  std::optional<std::string> bundle_id;
};

// Reads /proc once per client: the process behind the client's properties,
// walked up to the app for a helper process, and its identity.
ClientProcess resolve_client_process(const ProcRoot& proc, const Properties& properties);

class LinuxAudioProcesses final : public AudioProcesses {
 public:
  explicit LinuxAudioProcesses(std::shared_ptr<AudioMirror> mirror, ProcRoot proc = {});

  std::vector<AudioObjectId> read_process_object_list() override;
  std::optional<std::string> read_bundle_id(AudioObjectId id) override;
  std::uint32_t read_is_running_input(AudioObjectId id) override;
  std::int32_t read_pid(AudioObjectId id) override;

 private:
  // A process is keyed by its pid, or by its client when the pid is unknown
  // (negative keys).
  using ProcessKey = std::int64_t;

  struct Entry {
    ProcessKey key = 0;
    ClientProcess process;
    bool running_input = false;
  };

  ClientProcess client_process(const MirrorState& state, std::uint32_t client,
                                const Properties& stream_properties);

  const std::shared_ptr<AudioMirror> mirror_;
  const ProcRoot proc_;

  std::mutex mutex_;
  // Resolved clients of the mirror's current connection.
  std::uint64_t generation_ = 0;
  std::map<std::uint32_t, ClientProcess> clients_;
  std::map<ProcessKey, AudioObjectId> ids_;
  std::map<AudioObjectId, Entry> entries_;
  AudioObjectId next_id_ = 1;
};

}  // namespace dirudo::platform::linux_backend
