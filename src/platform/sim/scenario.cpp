#include "platform/sim/scenario.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/sim/audio_reader.hpp"
#include "platform/sim/json_fields.hpp"
#include "platform/sim/timeline_reader.hpp"

namespace dirudo::platform::sim {

namespace {

constexpr const char* kUnavailable = "unavailable";

std::string refusal(const std::string& source, const std::string& what) {
  return "scenario " + source + ": " + what;
}

ScenarioPermissions read_permissions(ObjectReader& reader) {
  ScenarioPermissions permissions;
  if (auto v = reader.boolean("screen_recording")) permissions.screen_recording = *v;

  if (const auto* mic = reader.find("microphone")) {
    if (mic->is_number_unsigned()) {
      permissions.microphone = mic->get<std::uint64_t>();
    } else if (mic->is_string() && mic->get<std::string>() == kUnavailable) {
      permissions.microphone.reset();
    } else {
      reader.fail("microphone", "expected an unsigned integer or \"unavailable\", got " +
                                    json_type_name(*mic));
    }
  }

  if (const auto* answer = reader.find("microphone_request")) {
    const std::string text = answer->is_string() ? answer->get<std::string>() : std::string();
    if (text == "granted") {
      permissions.microphone_request = MicrophoneRequestAnswer::Granted;
    } else if (text == "denied") {
      permissions.microphone_request = MicrophoneRequestAnswer::Denied;
    } else if (text == kUnavailable) {
      permissions.microphone_request = MicrophoneRequestAnswer::Unavailable;
    } else {
      reader.fail("microphone_request",
                  "expected \"granted\", \"denied\" or \"unavailable\", got " +
                      (answer->is_string() ? "\"" + text + "\"" : json_type_name(*answer)));
    }
  }
  reader.finish();
  return permissions;
}

Scenario read_scenario(const nlohmann::json& document, const std::string& source) {
  Scenario scenario;
  ObjectReader top(document, "");
  if (auto scale = top.number("time_scale")) {
    if (!(*scale > 0.0) || !std::isfinite(*scale)) top.fail("time_scale", "must be above 0");
    scenario.time_scale = *scale;
  }
  if (auto permissions = top.object("permissions")) {
    scenario.permissions = read_permissions(*permissions);
  }
  if (const auto* timeline = top.find("timeline")) {
    scenario.timeline = read_timeline(*timeline, top.field_path("timeline"));
  }
  if (auto audio = top.object("audio")) {
    // WAV files are found next to the scenario file.
    scenario.audio = read_audio(*audio, std::filesystem::path(source).parent_path());
  }
  top.finish();
  return scenario;
}

}  // namespace

ScenarioResult parse_scenario(const std::string& json_text, const std::string& source) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::parse_error& e) {
    return refusal(source, std::string("not valid JSON: ") + e.what());
  }
  try {
    return read_scenario(document, source);
  } catch (const FieldError& e) {
    return refusal(source, "field \"" + e.field() + "\": " + e.what());
  }
}

ScenarioResult load_scenario(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return refusal(path, "no such file");
  if (!std::filesystem::is_regular_file(path, ec)) return refusal(path, "not a regular file");
  std::ifstream file(path, std::ios::binary);
  if (!file) return refusal(path, "cannot be opened for reading");
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return refusal(path, "cannot be read");
  return parse_scenario(text.str(), path);
}

}  // namespace dirudo::platform::sim
