#include "detection/detector.hpp"

#include <optional>
#include <string>

#include "detection/classify.hpp"
#include "detection/window_queries.hpp"

namespace dirudo {

namespace {

constexpr std::string_view kGoogleMeetApp = "Google Meet";

Detection found(std::int32_t pid, std::string app, std::string window_owner) {
  // The read is signed; the detection carries the same 32 bits unsigned.
  return {static_cast<std::uint32_t>(pid), std::move(app), std::move(window_owner)};
}

}  // namespace

Detection detect_meeting(platform::Platform& platform) {
  platform::AudioProcesses& audio = platform.audio_processes();
  for (const platform::AudioObjectId id : audio.read_process_object_list()) {
    const std::optional<std::string> bundle = audio.read_bundle_id(id);
    if (!bundle) continue;
    // Nothing else of a process outside the whitelist is ever read.
    if (!detection::is_meeting_app_bundle(*bundle)) continue;
    if (audio.read_is_running_input(id) == 0) continue;
    const std::int32_t pid = audio.read_pid(id);
    detection::BundleClass app = detection::classify_bundle_id(*bundle);
    if (app.kind == detection::BundleKind::Browser) {
      // A browser counts only when its window positively shows Google Meet.
      // Reused from pass to pass: once warmed up, the pass allocates nothing.
      thread_local std::string title;
      if (detection::find_browser_meeting_title(platform, app.name, title) &&
          detection::is_google_meet_title(title)) {
        // Its windows are the browser's that showed it, not those of
        // whichever browser the app name would suggest.
        return found(pid, std::string(kGoogleMeetApp), std::move(app.name));
      }
      continue;
    }
    // A native app's title only ever vetoes: no window still means a meeting.
    std::string owner = detection::window_owner_for_app(app.name);
    const std::optional<detection::MeetingWindow> window = detection::find_meeting_window(platform, owner);
    if (window && detection::is_prejoin_title(window->title)) continue;
    return found(pid, std::move(app.name), std::move(owner));
  }
  return {};
}

std::vector<std::int32_t> pids_running_input(platform::Platform& platform) {
  std::vector<std::int32_t> pids;
  pids_running_input(platform, pids);
  return pids;
}

void pids_running_input(platform::Platform& platform, std::vector<std::int32_t>& pids) {
  platform::AudioProcesses& audio = platform.audio_processes();
  pids.clear();
  for (const platform::AudioObjectId id : audio.read_process_object_list()) {
    if (audio.read_is_running_input(id) != 0) pids.push_back(audio.read_pid(id));
  }
}

}  // namespace dirudo
