#include "speakers/speaker_monitor.hpp"

#include <chrono>
#include <utility>

#include "detection/monitor.hpp"
#include "speakers/frame_analysis.hpp"
#include "speakers/participants.hpp"
#include "speakers/speaker_set.hpp"
#include "support/spawn.hpp"

namespace dirudo {

namespace {
constexpr support::Duration kPassPeriod = std::chrono::milliseconds(100);
}  // namespace

namespace speakers {

std::vector<std::string> detect_speakers(platform::Platform& platform,
                                         std::string_view window_owner, std::uint32_t pid) {
  // No window to analyse: the accessibility tree is not even asked.
  const auto window = find_capture_window(platform, window_owner);
  if (!window) return {};
  const auto participants = scan_participants(platform, static_cast<std::int32_t>(pid));
  std::vector<Participant> inside;
  for (const auto& p : participants) {
    const double cx = p.x + p.width * 0.5;
    const double cy = p.y + p.height * 0.5;
    if (window->x <= cx && cx < window->x + window->width && window->y <= cy &&
        cy < window->y + window->height) {
      inside.push_back(p);
    }
  }
  if (inside.empty()) return {};
  return judge_speakers(platform, *window, inside);
}

}  // namespace speakers

support::StopHandle start_speaker_monitor(std::string window_owner, std::uint32_t pid,
                                          std::string event_app,
                                          std::shared_ptr<MeetingMonitor> monitor) {
  auto [handle, receiver] = support::make_stop_channel();
  support::spawn_detached([receiver = std::move(receiver), window_owner = std::move(window_owner), pid,
                           event_app = std::move(event_app), monitor = std::move(monitor)]() mutable {
    auto& platform = monitor->platform();
    speakers::SpeakerSet speaking;
    while (!receiver.wait(platform.clock(), kPassPeriod)) {
      if (!speaking.update(speakers::detect_speakers(platform, window_owner, pid))) continue;
      // The new set counts as reported even when the meeting has just ended
      // and the event is dropped.
      MonitorEvent changed;
      changed.kind = MonitorEventKind::SpeakersChanged;
      changed.app = event_app;
      changed.speakers = speaking.names();
      monitor->publish_if_in_meeting(changed);
    }
  });
  return std::move(handle);
}

}  // namespace dirudo
