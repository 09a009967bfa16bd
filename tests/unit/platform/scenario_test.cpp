/*
 * Checks how scenario JSON becomes a Scenario and what is said when it is refused. The tests hand
 * text to parse_scenario or a path to load_scenario; accepted() then unwraps the scenario,
 * recording a failure if there is none, and refusal() gives the message to compare. The first
 * group covers defaults, permissions and files, the second the timeline with its processes and
 * windows. Much of the timeline part is about keeping apart values that are present, left out or
 * unreadable.
 */
#include "platform/sim/scenario.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace dirudo::platform::sim {
namespace {

// Returns a reference into the result it was given. When that is a temporary, the reference is
// valid only until the end of the full expression, so callers copy the scenario or read a field in
// the same expression. A refusal is recorded as a failure, and the test goes on with a default
// scenario.
const Scenario& accepted(const ScenarioResult& r) {
  if (const auto* refused = std::get_if<std::string>(&r)) {
    ADD_FAILURE() << "refused: " << *refused;
    // Static so that the returned reference outlives the call.
    static const Scenario none;
    return none;
  }
  return std::get<Scenario>(r);
}

// The marker for an accepted scenario matches no expected message, so a missing refusal shows up
// as a failed comparison.
std::string refusal(const ScenarioResult& r) {
  const auto* refused = std::get_if<std::string>(&r);
  return refused ? *refused : "(accepted)";
}

// Every section is optional, so the checks below pin the defaults that a scenario relies on when
// it leaves a key out.
TEST(Scenario, EmptyObjectIsAnEmptyDesktopWithEverythingGranted) {
  const Scenario s = accepted(parse_scenario("{}", "empty.json"));
  EXPECT_EQ(s.time_scale, 1.0);
  EXPECT_TRUE(s.permissions.screen_recording);
  EXPECT_EQ(s.permissions.microphone, 3u);
  EXPECT_EQ(s.permissions.microphone_request, MicrophoneRequestAnswer::Granted);
}

TEST(Scenario, ReadsEveryPermissionField) {
  const Scenario s = accepted(parse_scenario(R"({
      "time_scale": 0.05,
      "permissions": {"screen_recording": false, "microphone": 18446744073709551615,
                      "microphone_request": "denied"}})",
                                             "p.json"));
  EXPECT_EQ(s.time_scale, 0.05);
  EXPECT_FALSE(s.permissions.screen_recording);
  // The largest unsigned 64-bit value, 2^64 - 1. Reading it through a signed integer or a double
  // would not give the same number back.
  EXPECT_EQ(s.permissions.microphone, 18446744073709551615ull);
  EXPECT_EQ(s.permissions.microphone_request, MicrophoneRequestAnswer::Denied);

  const Scenario u = accepted(parse_scenario(
      R"({"permissions": {"microphone": "unavailable", "microphone_request": "unavailable"}})", "u.json"));
  // The same word has two representations: the authorization becomes an empty optional, while the
  // answer to a request has an enumerator of its own.
  EXPECT_EQ(u.permissions.microphone, std::nullopt);
  EXPECT_EQ(u.permissions.microphone_request, MicrophoneRequestAnswer::Unavailable);
}

// The expected texts include the type or value that was found, so a change of wording in the
// parser has to be made here as well.
TEST(Scenario, RefusalsNameTheFileAndTheField) {
  const std::pair<const char*, const char*> cases[] = {
      {"{", "scenario s.json: not valid JSON"},
      {"[]", "scenario s.json: field \"(top level)\": expected an object, got an array"},
      {R"({"time_scale": "fast"})", "scenario s.json: field \"time_scale\": expected a number, got a string"},
      {R"({"time_scale": 0})",
       "scenario s.json: field \"time_scale\": expected a number from 0.001 to 1000, got 0"},
      {R"({"timescale": 1})", "scenario s.json: field \"timescale\": unknown key"},
      {R"({"permissions": true})", "scenario s.json: field \"permissions\": expected an object, got a boolean"},
      {R"({"permissions": {"screen_recording": 1}})",
       "scenario s.json: field \"permissions.screen_recording\": expected a boolean, got an integer"},
      {R"({"permissions": {"microphone": -1}})",
       "scenario s.json: field \"permissions.microphone\": expected an unsigned integer or \"unavailable\", got an integer"},
      {R"({"permissions": {"microphone": 2.5}})",
       "scenario s.json: field \"permissions.microphone\": expected an unsigned integer or \"unavailable\", got a number"},
      {R"({"permissions": {"microphone_request": "maybe"}})",
       "scenario s.json: field \"permissions.microphone_request\": expected \"granted\", \"denied\" or \"unavailable\", got \"maybe\""},
      {R"({"permissions": {"camera": true}})", "scenario s.json: field \"permissions.camera\": unknown key"},
  };
  for (const auto& [text, expected] : cases) {
    const std::string message = refusal(parse_scenario(text, "s.json"));
    // Only the beginning is compared, which lets the "{" case ignore whatever detail follows "not
    // valid JSON".
    EXPECT_EQ(message.rfind(expected, 0), 0u) << text << " gave: " << message;
  }
}

TEST(Scenario, FilesThatCannotBeReadAreRefusedByName) {
  // The folder name is fixed, and create_directories accepts a folder that is already there, so
  // leftovers of an interrupted run do no harm. The checks below are EXPECTs, so the cleanup at
  // the end is reached even when one fails.
  const auto dir = std::filesystem::temp_directory_path() / "dirudo-scenario-test";
  std::filesystem::create_directories(dir);
  const auto missing = (dir / "missing.json").string();
  EXPECT_EQ(refusal(load_scenario(missing)), "scenario " + missing + ": no such file");
  EXPECT_EQ(refusal(load_scenario(dir.string())), "scenario " + dir.string() + ": not a regular file");

  const auto good = dir / "good.json";
  std::ofstream(good) << R"({"permissions": {"screen_recording": false}})";
  EXPECT_FALSE(accepted(load_scenario(good.string())).permissions.screen_recording);
  std::filesystem::remove_all(dir);
}

// Scenarios added to the folder are covered without touching this test. Subfolders are not
// entered, and a folder without JSON files passes.
TEST(Scenario, ShippedTestScenariosLoad) {
  for (const auto& entry : std::filesystem::directory_iterator(DIRUDO_TEST_SCENARIOS)) {
    if (entry.path().extension() != ".json") continue;
    // The returned scenario is not needed; accepted() records the failure and its message.
    accepted(load_scenario(entry.path().string()));
  }
}

}  // namespace
}  // namespace dirudo::platform::sim

namespace dirudo::platform::sim {
namespace {

// The first process and window use ordinary values, the second ones the special forms: null,
// "unreadable", raw bytes in hex, and keys left out.
TEST(ScenarioTimeline, ReadsProcessesAndWindowsWithEveryKindOfField) {
  const Scenario s = accepted(parse_scenario(R"({"timeline": [
      {"at": 0, "audio_processes": [
          {"bundle_id": "us.zoom.xos", "running_input": true, "pid": 4242},
          {"object_id": 0, "bundle_id": null, "running_input": 7, "pid": "unreadable"}],
       "windows": [
          {"layer": 0, "owner_name": "zoom.us", "owner_pid": 4242, "number": 77, "name": "Zoom Meeting",
           "bounds": {"x": 0, "y": 0, "width": 1280, "height": 800}},
          {"layer": "unreadable", "name": {"hex": "ff fe 41"}, "owner_name": null, "on_screen": false}]},
      {"at": 12.5, "windows": "unreadable"}]})",
                                             "t.json"));
  ASSERT_EQ(s.timeline.size(), 2u);
  // The list is wrapped twice: the outer layer says whether the step names it, the inner one
  // whether it could be read. Both must hold a value before the double dereference.
  const auto& processes = **s.timeline[0].audio_processes;
  ASSERT_EQ(processes.size(), 2u);
  // No object_id was given for this process, so one was assigned. The 0 written out for the second
  // process is kept as it is.
  EXPECT_EQ(processes[0].object_id, 100u);
  EXPECT_EQ(processes[0].bundle_id, "us.zoom.xos");
  EXPECT_EQ(processes[0].running_input, 1u);
  EXPECT_EQ(processes[0].pid, 4242);
  EXPECT_EQ(processes[1].object_id, 0u);
  EXPECT_EQ(processes[1].bundle_id, std::nullopt);
  EXPECT_EQ(processes[1].running_input, 7u);
  // An unreadable pid comes out as 0, not as an empty value.
  EXPECT_EQ(processes[1].pid, 0);

  const auto& windows = **s.timeline[0].windows;
  EXPECT_EQ(windows[0].fields.number.value, 77);
  EXPECT_EQ(windows[0].fields.width.value, 1280.0);
  EXPECT_TRUE(windows[0].on_screen);
  // "unreadable" and null both give Unreadable, while a key that is absent gives Missing, as for
  // number and width below.
  EXPECT_EQ(windows[1].fields.layer.status, ReadStatus::Unreadable);
  // The literal is split because A is a hex digit: written together, \xfeA would be read as a
  // single escape.
  EXPECT_EQ(windows[1].fields.name.value, "\xff\xfe" "A");
  EXPECT_EQ(windows[1].fields.owner_name.status, ReadStatus::Unreadable);
  EXPECT_EQ(windows[1].fields.number.status, ReadStatus::Missing);
  EXPECT_EQ(windows[1].fields.width.status, ReadStatus::Missing);
  EXPECT_FALSE(windows[1].on_screen);

  EXPECT_EQ(s.timeline[1].at, 12.5);
  EXPECT_FALSE(s.timeline[1].audio_processes) << "not named: carries over";
  // Three states are told apart: the list is not named, it is named but unreadable, or it is named
  // and readable. ASSERT guards the dereference on the next line.
  ASSERT_TRUE(s.timeline[1].windows);
  EXPECT_FALSE(*s.timeline[1].windows) << "unreadable list";
}

// The layer 4294967296 is 2^32, one more than 32 bits can hold, and must not wrap to 0. The single
// hex digit "f" is only half a byte.
TEST(ScenarioTimeline, RefusalsNameTheStepAndField) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"timeline": {}})", "field \"timeline\": expected an array"},
      {R"({"timeline": [{"windows": []}]})", "field \"timeline[0].at\": missing"},
      {R"({"timeline": [{"at": 5}, {"at": 4}]})", "field \"timeline[1].at\": must not be before the previous step"},
      {R"({"timeline": [{"at": 0, "windows": [{"number": 1.5}]}]})",
       "field \"timeline[0].windows[0].number\": expected an integer"},
      {R"({"timeline": [{"at": 0, "windows": [{"layer": 4294967296}]}]})",
       "field \"timeline[0].windows[0].layer\": out of range"},
      {R"({"timeline": [{"at": 0, "windows": [{"name": {"hex": "f"}}]}]})",
       "field \"timeline[0].windows[0].name.hex\": expected whole bytes"},
      {R"({"timeline": [{"at": 0, "windows": [{"bounds": {"w": 1}}]}]})",
       "field \"timeline[0].windows[0].bounds.w\": unknown key"},
      {R"({"timeline": [{"at": 0, "audio_processes": [{"pid": "x"}]}]})",
       "field \"timeline[0].audio_processes[0].pid\": expected a number or \"unreadable\""},
      {R"({"timeline": [{"at": 0, "audio_processes": "gone"}]})",
       "field \"timeline[0].audio_processes\": expected an array or \"unreadable\""},
  };
  for (const auto& [text, expected] : cases) {
    const std::string message = refusal(parse_scenario(text, "s.json"));
    // The expected part is searched for anywhere, as the table leaves out the "scenario s.json: "
    // in front of it.
    EXPECT_NE(message.find(expected), std::string::npos) << text << " gave: " << message;
  }
}

}  // namespace
}  // namespace dirudo::platform::sim
