#include "event_lines.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

namespace dirudo::listen {

namespace {

// Keys in the order the fields are set: "kind" first, "time" last.
using json = nlohmann::ordered_json;

// "HH:MM:SS.mmm" in local time, or "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC.
std::string format_time(WallTime at, bool utc_iso) {
  const auto since_epoch = at.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch - seconds).count();
  const std::time_t t = seconds.count();
  std::tm parts{};
  if (utc_iso) {
    gmtime_r(&t, &parts);
  } else {
    localtime_r(&t, &parts);
  }
  char text[40];
  const std::size_t n =
      std::strftime(text, sizeof text, utc_iso ? "%Y-%m-%dT%H:%M:%S" : "%H:%M:%S", &parts);
  char tail[8];
  std::snprintf(tail, sizeof tail, utc_iso ? ".%03dZ" : ".%03d", static_cast<int>(millis));
  return std::string(text, n) + tail;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string speaker_list(const Event& event) {
  if (event.speakers.empty()) return "(nobody)";
  std::string joined;
  for (const auto& speaker : event.speakers) {
    if (!joined.empty()) joined += ", ";
    joined += speaker;
  }
  return joined;
}

std::string details(const Event& e) {
  switch (e.kind) {
    case EventKind::PermissionStatus:
      return std::string(name(e.permission)) + ": " + std::string(name(e.status));
    case EventKind::PermissionsGranted:
      return {};
    case EventKind::MeetingDetected:
      return e.app + " (pid " + std::to_string(e.pid) + ")";
    case EventKind::MeetingUpdated:
      return e.app + ": " + quoted(e.title);
    case EventKind::MeetingEnded:
    case EventKind::RecordingStarted:
    case EventKind::RecordingEnded:
      return e.app;
    case EventKind::RecordingReady:
      // Readable output shows the paths' own bytes.
      return e.app + "\n    mixed   " + e.mixed_path.string() + "\n    others  " +
             e.others_path.string() + "\n    self    " + e.self_path.string();
    case EventKind::CaptureStatus:
      return std::string(name(e.capture_kind)) + (e.capturing ? ": capturing" : ": not capturing");
    case EventKind::Error:
      return e.message;
    case EventKind::SpeakerChanged:
      return e.app + ": " + speaker_list(e);
  }
  return {};
}

json fields(const Event& e) {
  json object;
  object["kind"] = std::string(name(e.kind));
  switch (e.kind) {
    case EventKind::PermissionStatus:
      object["permission"] = std::string(name(e.permission));
      object["status"] = std::string(name(e.status));
      break;
    case EventKind::PermissionsGranted:
      break;
    case EventKind::MeetingDetected:
      object["app"] = e.app;
      object["pid"] = e.pid;
      break;
    case EventKind::MeetingUpdated:
      object["app"] = e.app;
      object["title"] = e.title;
      break;
    case EventKind::MeetingEnded:
    case EventKind::RecordingStarted:
    case EventKind::RecordingEnded:
      object["app"] = e.app;
      break;
    case EventKind::RecordingReady:
      object["app"] = e.app;
      object["mixed_path"] = e.mixed_path.string();
      object["others_path"] = e.others_path.string();
      object["self_path"] = e.self_path.string();
      break;
    case EventKind::CaptureStatus:
      object["capture_kind"] = std::string(name(e.capture_kind));
      object["capturing"] = e.capturing;
      break;
    case EventKind::Error:
      object["message"] = e.message;
      break;
    case EventKind::SpeakerChanged:
      object["app"] = e.app;
      object["speakers"] = e.speakers;
      break;
  }
  return object;
}

}  // namespace

std::string readable_line(const Event& event, WallTime at) {
  std::string line = format_time(at, false) + "  " + std::string(name(event.kind));
  const std::string rest = details(event);
  if (!rest.empty()) {
    line.resize(std::max<std::size_t>(line.size() + 2, 14 + 20), ' ');
    line += rest;
  }
  return line;
}

std::string json_line(const Event& event, WallTime at) {
  json object = fields(event);
  object["time"] = format_time(at, true);
  return object.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace dirudo::listen
