/*
 * Takes a scenario from a file or a text to either a filled Scenario or one message saying why it
 * was refused. load_scenario reads the bytes and hands them to parse_scenario, which parses the
 * JSON and passes the document to read_scenario. The section readers throw on the first mistake,
 * and parse_scenario turns the exception into the message. Settings left out of the JSON keep the
 * defaults of the structs.
 */
#include "platform/sim/scenario.hpp"

#include <filesystem>
#include <limits>

#include "platform/sim/audio_reader.hpp"
#include "platform/sim/file_bytes.hpp"
#include "platform/sim/json_document.hpp"
#include "platform/sim/json_fields.hpp"
#include "platform/sim/scenario_limits.hpp"
#include "platform/sim/timeline_reader.hpp"

namespace dirudo::platform::sim {

namespace {

constexpr const char* kUnavailable = "unavailable";

std::string refusal(const std::string& source, const std::string& what) {
  return "scenario " + source + ": " + what;
}

// Expects a reader already placed on the permissions object and finishes it itself, so the caller
// has no unknown keys left to check there.
ScenarioPermissions read_permissions(ObjectReader& reader) {
  ScenarioPermissions permissions;
  if (auto v = reader.boolean("screen_recording")) permissions.screen_recording = *v;

  if (const auto* mic = reader.find("microphone")) {
    if (mic->is_number_unsigned()) {
      permissions.microphone = mic->get<std::uint64_t>();
    } else if (mic->is_string() && mic->get<std::string>() == kUnavailable) {
      // The reset is needed because the field starts out as 3: leaving the key out keeps that 3,
      // while "unavailable" must clear it to say that there is no answer.
      permissions.microphone.reset();
    } else {
      reader.fail("microphone", "expected an unsigned integer or \"unavailable\", got " +
                                    json_type_name(*mic));
    }
  }

  if (const auto* answer = reader.find("microphone_request")) {
    // A value that is not a string matches none of the answers and reaches the last branch, where
    // the message gives its type instead of its text.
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
  if (auto scale = top.number_in("time_scale", limits::kMinTimeScale, limits::kMaxTimeScale)) {
    scenario.time_scale = *scale;
  }
  if (auto permissions = top.object("permissions")) {
    scenario.permissions = read_permissions(*permissions);
  }
  // Uses find() rather than object() and leaves the check of the value's type to read_timeline,
  // which gets the path to name in its errors.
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

// The parsed document is a temporary that lives until read_scenario has returned, so the pointers
// the readers hold into it stay valid while they work. The handler for std::exception has to stay
// last, since the other types caught here derive from it and would otherwise lose their own
// messages.
ScenarioResult parse_scenario(const std::string& json_text, const std::string& source) {
  try {
    return read_scenario(parse_document(json_text), source);
  } catch (const NotJsonError& e) {
    return refusal(source, std::string("not valid JSON: ") + e.what());
  } catch (const FieldError& e) {
    return refusal(source, "field \"" + e.field() + "\": " + e.what());
  } catch (const std::bad_alloc&) {
    return refusal(source, "too large to hold in memory");
  } catch (const std::exception& e) {
    // Every reader names its field; this is the last resort for a mistake
    // none of them foresaw, which must still not end the process.
    return refusal(source, std::string("cannot be read: ") + e.what());
  }
}

ScenarioResult load_scenario(const std::string& path) {
  // With the largest 64-bit value as the limit, no file is refused for its size here.
  const FileBytes file = read_file_bytes(path, std::numeric_limits<std::uint64_t>::max());
  if (!file.problem.empty()) return refusal(path, file.problem);
  // The path doubles as the source, so it both names the scenario in messages and sets the folder
  // that audio files are looked up in.
  return parse_scenario(file.bytes, path);
}

}  // namespace dirudo::platform::sim
