// The meeting identity as it travels from detection to the Listener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dirudo {

enum class MonitorEventKind : std::uint32_t { Detected = 0, Updated = 1, Ended = 2, SpeakersChanged = 3 };

struct MonitorEvent {
  MonitorEventKind kind = MonitorEventKind::Detected;
  std::string app;
  std::vector<std::string> speakers;  // SpeakersChanged only
  std::optional<std::string> title;   // Updated only
  std::uint32_t pid = 0;              // Detected only

  friend bool operator==(const MonitorEvent&, const MonitorEvent&) = default;
};

// Each handler receives its own copy of each event.
using MonitorHandler = std::function<void(MonitorEvent)>;

// One detection pass's answer: pid 0 means no meeting.
struct Detection {
  std::uint32_t pid = 0;
  std::string app;
  // The owner name the meeting's windows are listed under: for a browser
  // meeting the browser that shows it. Empty: the app's own (by its name).
  std::string window_owner;
};

}  // namespace dirudo
