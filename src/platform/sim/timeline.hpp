// The scripted desktop's changing parts: which audio processes and windows
// exist at the current system time.
#pragma once

#include <optional>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sim/scenario.hpp"
#include "support/clock.hpp"

namespace dirudo::platform::sim {

class Timeline {
 public:
  // Time 0 of the timeline is now.
  Timeline(std::vector<TimelineStep> steps, const support::Clock& clock);

  // Nothing: the list cannot be read at this moment.
  std::optional<std::vector<SimAudioProcess>> audio_processes() const;
  std::optional<std::vector<SimWindow>> windows() const;
  std::vector<SimAxTree> accessibility() const;

 private:
  double seconds_now() const;

  std::vector<TimelineStep> steps_;
  const support::Clock& clock_;
  support::Duration start_;
};

class TimelineAudioProcesses final : public AudioProcesses {
 public:
  explicit TimelineAudioProcesses(const Timeline& timeline) : timeline_(timeline) {}
  std::vector<AudioObjectId> read_process_object_list() override;
  std::optional<std::string> read_bundle_id(AudioObjectId id) override;
  std::uint32_t read_is_running_input(AudioObjectId id) override;
  std::int32_t read_pid(AudioObjectId id) override;

 private:
  std::optional<SimAudioProcess> find(AudioObjectId id) const;
  const Timeline& timeline_;
};

class TimelineWindows final : public Windows {
 public:
  explicit TimelineWindows(const Timeline& timeline) : timeline_(timeline) {}
  std::optional<std::vector<RawWindow>> copy_window_list(WindowListOption option) override;
  std::unique_ptr<WindowImage> capture_window_image(std::int32_t number) override;

 private:
  const Timeline& timeline_;
};

}  // namespace dirudo::platform::sim
