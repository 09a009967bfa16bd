// Malformed and out-of-bounds scenarios: each is refused with one line that
// names the file and the field, never with an exception or an allocation
// the size of the mistake.
#include "platform/sim/scenario.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "helpers/audio_desktop.hpp"

namespace dirudo::platform::sim {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Gives the message of a refused scenario, or the marker "(accepted)" when parsing succeeded. A
// test that expected a refusal then fails on a readable comparison, where std::get on the wrong
// alternative would throw std::bad_variant_access.
std::string refusal(const ScenarioResult& r) {
  const auto* refused = std::get_if<std::string>(&r);
  return refused ? *refused : "(accepted)";
}

// The refusal of `json` read as "s.json": one line, naming the file and `field`.
void expect_refused(const std::string& json, const std::string& field, const std::string& problem) {
  // The name passed here is also spelled out in the expected head below, so the two must change
  // together.
  const std::string message = refusal(parse_scenario(json, "s.json"));
  const std::string head = "scenario s.json: field \"" + field + "\": ";
  // rfind with position 0 can only match at the start, so this is a prefix test: 0 on a match,
  // npos otherwise. The printed JSON is cut to 200 characters because one case holds a 401-digit
  // number.
  EXPECT_EQ(message.rfind(head, 0), 0u) << json.substr(0, 200) << "\ngave: " << message;
  // The problem may stand anywhere after the head, so a case can give just the telling part, such
  // as "got -1e400", and leave the full wording to another case.
  EXPECT_NE(message.find(problem), std::string::npos) << json.substr(0, 200) << "\ngave: " << message;
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
}

// Field paths join object keys with dots and add array positions counted from 0 in brackets, so
// the time of the second step is timeline[1].at. A bad value that is the whole document has no key
// and is reported as "(top level)".
TEST(ScenarioBounds, NumbersBeyondWhatTheSimCanHoldAreRefusedNamingTheField) {
  // The long number is a 1 followed by 400 zeros, and the message keeps its first 40 characters,
  // the 1 and 39 zeros, before the dots. Among the integers, 18446744073709551615 is 2^64 - 1,
  // which would turn into -1 if cast to a signed type, and 9223372036854775808 is 2^63, one more
  // than a signed 64-bit integer holds.
  const struct {
    std::string json, field, problem;
  } cases[] = {
      // Beyond a double: nlohmann reports these as an overflow, not a value.
      {R"({"time_scale": 1e400})", "time_scale", "expected a number a double can hold, got 1e400"},
      {R"({"time_scale": -1e400})", "time_scale", "got -1e400"},
      {"1e400", "(top level)", "got 1e400"},
      {R"({"permissions": {"microphone": 1)" + std::string(400, '0') + "}}", "permissions.microphone",
       "got 1" + std::string(39, '0') + "..."},
      {R"({"timeline": [{"at": 0}, {"at": 1e999}]})", "timeline[1].at", "a double can hold"},
      {R"({"timeline": [{"at": 0, "windows": [{}, {"bounds": {"x": 1e999}}]}]})",
       "timeline[0].windows[1].bounds.x", "a double can hold"},
      {R"({"audio": {"system_output": {"channels": 1e400}}})", "audio.system_output.channels",
       "a double can hold"},
      // Integers past 63 bits must not wrap into range.
      {R"({"timeline": [{"at": 0, "audio_processes": [{"pid": 18446744073709551615}]}]})",
       "timeline[0].audio_processes[0].pid", "out of range"},
      {R"({"timeline": [{"at": 0, "windows": [{"layer": 9223372036854775808}]}]})",
       "timeline[0].windows[0].layer", "out of range"},
      {R"({"audio": {"system_output": {"fail": {"start": 18446744073709551615}}}})",
       "audio.system_output.fail.start", "out of range"},
      // An underflow parses as 0.
      {R"({"time_scale": 1e-400})", "time_scale", "expected a number from 0.001 to 1000, got 0"},
      {R"({"time_scale": 1e6})", "time_scale", "expected a number from 0.001 to 1000, got 1000000"},
      {R"({"time_scale": 0.0001})", "time_scale", "got 0.0001"},
      {R"({"timeline": [{"at": -1}]})", "timeline[0].at", "expected a number from 0 to 1000000, got -1"},
      {R"({"timeline": [{"at": 2e6}]})", "timeline[0].at", "expected a number from 0 to 1000000"},
  };
  // The helper uses EXPECT checks, so one failing case does not hide the results of those after
  // it.
  for (const auto& c : cases) expect_refused(c.json, c.field, c.problem);
}

TEST(ScenarioBounds, AudioFormatsBeyondARealDeviceAreRefused) {
  const struct {
    std::string json, field, problem;
  } cases[] = {
      // Would ask for hundreds of gigabytes of buffers.
      {R"({"audio": {"system_output": {"sample_rate": 1e12, "channels": 16, "buffer_ms": 1000}}})",
       "audio.system_output.sample_rate", "expected a number from 0 to 384000, got 1000000000000"},
      {R"({"audio": {"system_output": {"sample_rate": 0.5}}})", "audio.system_output.sample_rate",
       "expected 0 or a number from 1 to 384000, got 0.5"},
      {R"({"audio": {"system_output": {"sample_rate": -1}}})", "audio.system_output.sample_rate",
       "got -1"},
      {R"({"audio": {"microphone": {"sample_rate": 384001}}})", "audio.microphone.sample_rate",
       "got 384001"},
      {R"({"audio": {"microphone": {"channels": 17}}})", "audio.microphone.channels",
       "expected 1 to 16, got 17"},
      {R"({"audio": {"system_output": {"buffer_ms": 0.5}}})", "audio.system_output.buffer_ms",
       "expected a number from 1 to 1000, got 0.5"},
      {R"({"audio": {"system_output": {"buffer_ms": 1001}}})", "audio.system_output.buffer_ms",
       "got 1001"},
      {R"({"audio": {"system_output": {"tones": [{}, {"frequency": 1e12}]}}})",
       "audio.system_output.tones[1].frequency", "expected a number from 0 to 384000"},
      {R"({"audio": {"microphone": {"tones": [{"amplitude": -0.1}]}}})",
       "audio.microphone.tones[0].amplitude", "expected a number from 0 to 1, got -0.1"},
      {R"({"audio": {"microphone": {"tones": [{"until": 1e300}]}}})",
       "audio.microphone.tones[0].until", "expected a number from 0 to 1000000, got 1e+300"},
      {R"({"audio": {"microphone": {"tones": [{"from": 5, "until": 4}]}}})",
       "audio.microphone.tones[0].until", "must not be before"},
      {R"({"audio": {"microphone": {"wav": {"path": "x.wav", "from": 1e300}}}})",
       "audio.microphone.wav.from", "expected a number from 0 to 1000000"},
      {R"({"audio": {"microphone": {"wav": {"path": "x\u0000.wav"}}}})", "audio.microphone.wav.path",
       "without NUL bytes"},
      {R"({"audio": {"system_output": {"fail": {"alive": 1e400}}}})",
       "audio.system_output.fail.alive", "a double can hold"},
  };
  for (const auto& c : cases) expect_refused(c.json, c.field, c.problem);
}

// An image gets its size either from its own width and height or from the window's bounds times
// the image's scale. In the first form the refusal names the key that is too large; in the second
// no single key is wrong, so it names the image as a whole and says which product went over.
TEST(ScenarioBounds, ImagesLargerThanAnyDisplayAreRefused) {
  // The opening shared by the cases stops after a comma inside the window object. Each case
  // therefore has to add at least one key and then close the window, the window list, the step,
  // the timeline and the document, in that order.
  const std::string window = R"({"timeline": [{"at": 0, "windows": [{"number": 1, )";
  const struct {
    std::string json, field, problem;
  } cases[] = {
      {window + R"("image": {"width": 8193}}]}]})", "timeline[0].windows[0].image.width",
       "expected at most 8192 pixels, got 8193"},
      {window + R"("image": {"height": 18446744073709551615}}]}]})",
       "timeline[0].windows[0].image.height", "expected at most 8192 pixels"},
      {window + R"("image": {"scale": 1e400}}]}]})", "timeline[0].windows[0].image.scale",
       "a double can hold"},
      {window + R"("image": {"scale": 17}}]}]})", "timeline[0].windows[0].image.scale",
       "expected a number above 0 and at most 16, got 17"},
      // Sized by the bounds: 5000 points at 2 pixels each.
      {window + R"("bounds": {"x": 0, "y": 0, "width": 5000, "height": 10}, "image": {"scale": 2}}]}]})",
       "timeline[0].windows[0].image", "width times the image's scale is 10000 pixels, more than 8192"},
      {window + R"("bounds": {"x": 0, "y": 0, "width": 10, "height": 1e300}, "image": {}}]}]})",
       "timeline[0].windows[0].image", "height times the image's scale"},
      {window + R"("image": {"rects": [{"x": 1e400, "y": 0, "width": 1, "height": 1, "color": [0, 0, 0]}]}}]}]})",
       "timeline[0].windows[0].image.rects[0].x", "a double can hold"},
  };
  for (const auto& c : cases) expect_refused(c.json, c.field, c.problem);
}

// The counterpart of the refusals above: the limits themselves belong to the allowed range. If a
// bound were tightened by mistake, the refusal tests would still pass and this one would fail.
TEST(ScenarioBounds, ValuesAtTheLimitsAreAccepted) {
  // The second window has no image size of its own, so its width comes from the bounds: 512 points
  // times a scale of 16 is 8192 pixels, exactly the limit. Its height of -3 shows that a negative
  // bound is accepted even with an image.
  const auto result = parse_scenario(R"({"time_scale": 0.001,
      "timeline": [{"at": 1000000, "windows": [
          {"number": 1, "image": {"width": 8192, "height": 8192}},
          {"number": 2, "bounds": {"x": 0, "y": 0, "width": 512, "height": -3}, "image": {"scale": 16}}]}],
      "audio": {
        "system_output": {"sample_rate": 384000, "channels": 16, "buffer_ms": 1000,
                          "tones": [{"frequency": 384000, "amplitude": 1, "from": 0, "until": 1000000}]},
        "microphone": {"sample_rate": 0.5, "channels": 16}}})",
                                     "s.json");
  // This has to be an ASSERT, because std::get below would throw if the result held a message.
  ASSERT_TRUE(std::holds_alternative<Scenario>(result)) << refusal(result);
  const Scenario& s = std::get<Scenario>(result);
  // The numbers compared here have exact double values, so plain equality is enough and no
  // tolerance is needed.
  EXPECT_EQ(s.timeline[0].at, 1e6);
  EXPECT_EQ(s.audio.system_output.sample_rate, 384000);
  EXPECT_EQ(s.audio.microphone.sample_rate, 0.5) << "below 1 Hz the microphone delivers nothing";

  // One document can hold only one time_scale, so the upper limit needs a scenario of its own; the
  // lower one, 0.001, was covered above.
  EXPECT_TRUE(std::holds_alternative<Scenario>(parse_scenario(R"({"time_scale": 1000})", "s.json")));
  EXPECT_TRUE(std::holds_alternative<Scenario>(
      parse_scenario(R"({"audio": {"system_output": {"sample_rate": 0}}})", "s.json")))
      << "0: the platform's default rate";
}

// A plain nlohmann parse keeps a single value for a repeated key and raises no error, so the
// parser has to look for duplicates itself. The second case shows that nested objects are checked
// too and are reported with their full path.
TEST(ScenarioBounds, KeysGivenTwiceAreRefused) {
  expect_refused(R"({"time_scale": 1, "time_scale": 2})", "time_scale", "given twice");
  expect_refused(R"({"timeline": [{"at": 0, "windows": [{"bounds": {"x": 1, "x": 2}}]}]})",
                 "timeline[0].windows[0].bounds.x", "given twice");
}

// An accessibility tree `levels` elements deep, in the first step.
std::string tree_of_depth(int levels) {
  // Wraps one AXMenuItem leaf in levels - 1 AXGroup elements. With 1 the leaf itself is the root;
  // with 3 there are two groups around it.
  std::string json = R"({"timeline": [{"at": 0, "accessibility": [{"pid": 1, "root": )";
  for (int i = 1; i < levels; ++i) json += R"({"role": "AXGroup", "children": [)";
  json += R"({"role": "AXMenuItem"})";
  // Each group opened an object and an array, so each needs "]}" to close. This count must match
  // the loop above, or the text is no longer JSON and would be refused for the wrong reason.
  for (int i = 1; i < levels; ++i) json += "]}";
  return json + "}]}]}";
}

// Two separate bounds are tested: 512 levels for the nesting of JSON values of any kind, and a
// smaller one for the elements of an accessibility tree.
TEST(ScenarioBounds, DeepNestingIsRefusedWhereItGetsTooDeep) {
  // The brackets are balanced, so depth is the only thing to refuse before the shape of the
  // document is looked at. The path starts with an index because the outermost value is an array
  // and has no key.
  std::string arrays(100000, '[');
  const std::string message = refusal(parse_scenario(arrays + std::string(100000, ']'), "s.json"));
  EXPECT_EQ(message.rfind("scenario s.json: field \"[0][0][0]", 0), 0u) << message.substr(0, 200);
  EXPECT_NE(message.find("\": nested more than 512 levels deep"), std::string::npos);

  // Objects reach the same bound with keys in the path in place of indexes: 1000 levels, each
  // under the key "a".
  std::string objects;
  for (int i = 0; i < 1000; ++i) objects += R"({"a": )";
  objects += "1" + std::string(1000, '}');
  const std::string deep_objects = refusal(parse_scenario(objects, "s.json"));
  EXPECT_EQ(deep_objects.rfind("scenario s.json: field \"a.a.a.", 0), 0u) << deep_objects.substr(0, 200);
  EXPECT_NE(deep_objects.find("nested more than 512 levels deep"), std::string::npos);

  // Trees are bounded by their own depth, well within the nesting bound.
  EXPECT_TRUE(std::holds_alternative<Scenario>(parse_scenario(tree_of_depth(201), "s.json")))
      << refusal(parse_scenario(tree_of_depth(201), "s.json")).substr(0, 300);
  // One element more than the accepted tree. Counting the root as level 0, 201 elements reach
  // level 200 and 202 reach level 201. In JSON terms the root object sits at level 6 and each
  // child adds an array and an object, so this text nests 6 + 2 * 201 = 408 levels. That is below
  // 512, which is why the tree's own bound answers.
  const std::string too_deep = refusal(parse_scenario(tree_of_depth(202), "s.json"));
  EXPECT_EQ(too_deep.rfind("scenario s.json: field \"timeline[0].accessibility[0].root.children[0]", 0), 0u)
      << too_deep.substr(0, 200);
  EXPECT_NE(too_deep.find("tree deeper than 200 levels"), std::string::npos) << too_deep.substr(0, 200);
}

// ---- WAV sources ----------------------------------------------------------------

std::string le16(std::uint16_t v) { return {static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; }
// The low half goes first: 0x00010002 becomes the bytes 02 00 01 00. The first cast drops the
// upper 16 bits on purpose, since the second call writes them.
std::string le32(std::uint32_t v) { return le16(static_cast<std::uint16_t>(v)) + le16(static_cast<std::uint16_t>(v >> 16)); }

// The size field counts the body alone, without the id and the size itself. The id must be four
// characters long. No pad byte is added after a body of odd length, so the caller has to append
// one.
std::string chunk(const std::string& id, const std::string& body) {
  return id + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Builds a 16-byte format body with the two derived fields filled in to match the others, so that
// a case is wrong only in the value it passes.
std::string format(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // Bytes per frame: mono 16-bit gives 1 * 16 / 8 = 2, stereo gives 4. The byte rate made from it
  // is unsigned 32-bit arithmetic and wraps for the largest rate below: 4000000000 * 4 is stored
  // as 3115098112.
  const std::uint16_t block = static_cast<std::uint16_t>(channels * bits / 8);
  return chunk("fmt ", le16(tag) + le16(channels) + le32(rate) + le32(rate * block) + le16(block) + le16(bits));
}

// The RIFF size leaves out the first eight bytes, so it is the four of "WAVE" plus the chunks.
std::string riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(ScenarioWavSources, UnusableFilesAreRefusedNamingThePath) {
  // Eight bytes are four mono or two stereo 16-bit frames, so the sample data is whole in either
  // layout.
  const std::string samples = chunk("data", std::string(8, '\1'));
  // In the accepted case the LIST body has three bytes and is followed by a pad byte, as RIFF
  // requires; a reader that skipped only three would look for the next id one byte too early. The
  // truncated case announces 1000 bytes of data and supplies four.
  const struct {
    const char* what;
    std::string bytes;
    const char* problem;  // nullptr: accepted
  } cases[] = {
      {"mono 16-bit with a padded chunk before the data",
       riff(format(1, 1, 16000, 16) + chunk("LIST", "odd") + '\0' + samples), nullptr},
      {"empty", "", "not a RIFF WAVE file"},
      {"another container", "RIFX" + le32(4) + "WAVE", "not a RIFF WAVE file"},
      {"format chunk too short", riff(chunk("fmt ", le16(1) + le16(1)) + samples), "not 16-bit integer PCM"},
      {"float samples", riff(format(3, 1, 16000, 32) + samples), "not 16-bit integer PCM"},
      {"three channels", riff(format(1, 3, 16000, 16) + samples), "only mono and stereo"},
      {"rate 0", riff(format(1, 1, 0, 16) + samples), "sample rate of 0 Hz"},
      {"rate beyond any device", riff(format(1, 2, 4000000000u, 16) + samples),
       "sample rate of 4000000000 Hz, expected 1 to 384000"},
      {"data before format", riff(samples + format(1, 1, 16000, 16)), "\"data\" before \"fmt \""},
      {"no data", riff(format(1, 1, 16000, 16)), "no \"data\" chunk"},
      {"truncated data", riff(format(1, 1, 16000, 16)) + "data" + le32(1000) + "abcd",
       "chunk \"data\" runs past the end of the file"},
  };
  // The scenario file is never written. parse_scenario takes the text as an argument and uses the
  // given path for its messages and to find voice.wav in the same folder.
  TempDir dir;
  const std::string scenario = (dir.path() / "s.json").string();
  const std::string json = R"({"audio": {"microphone": {"wav": {"path": "voice.wav"}}}})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the parser opens the file. Opening it again truncates what the previous case left.
    std::ofstream(dir.path() / "voice.wav", std::ios::binary) << c.bytes;
    const ScenarioResult result = parse_scenario(json, scenario);
    if (c.problem == nullptr) {
      EXPECT_TRUE(std::holds_alternative<Scenario>(result)) << refusal(result);
      continue;
    }
    const std::string message = refusal(result);
    // A WAV refusal names two files: the scenario with the field, then the full path the relative
    // name was resolved to.
    const std::string head = "scenario " + scenario + ": field \"audio.microphone.wav.path\": " +
                             (dir.path() / "voice.wav").string() + ": ";
    EXPECT_EQ(message.rfind(head, 0), 0u) << message;
    EXPECT_NE(message.find(c.problem), std::string::npos) << message;
  }
}

// The kind of each path must be checked before it is opened. If that order were reversed, the FIFO
// case would hang the test run and not merely fail.
TEST(ScenarioWavSources, PathsThatNameNoRegularFileAreRefusedWithoutReading) {
  TempDir dir;
  fs::create_directory(dir.path() / "folder.wav");
  // Opening a FIFO for reading would wait for a writer forever.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.wav").c_str(), 0600), 0);
  const std::string scenario = (dir.path() / "s.json").string();
  const std::pair<const char*, const char*> cases[] = {
      {"folder.wav", "not a regular file"},
      {"pipe.wav", "not a regular file"},
      {"missing.wav", "no such file"},
  };
  // The name is pasted into the JSON without escaping, so the names in the table must not contain
  // quotes or backslashes.
  for (const auto& [name, problem] : cases) {
    const std::string message = refusal(parse_scenario(
        std::string(R"({"audio": {"system_output": {"wav": {"path": ")") + name + "\"}}}}", scenario));
    EXPECT_EQ(message, "scenario " + scenario + ": field \"audio.system_output.wav.path\": " +
                           (dir.path() / name).string() + ": " + problem);
  }

  // The scenario file itself, likewise.
  const std::string pipe = (dir.path() / "pipe.wav").string();
  // No field is named here, since the refusal concerns the file as a whole and comes before any of
  // its content is parsed.
  EXPECT_EQ(refusal(load_scenario(pipe)), "scenario " + pipe + ": not a regular file");
}

// Covers the way through load_scenario, which must pass the path it was given on to the messages
// of the parser. The whole message is compared, so anything added around it fails too.
TEST(ScenarioFiles, AnOverflowingNumberInAFileIsRefusedNamingTheFileAndField) {
  TempDir dir;
  const std::string path = (dir.path() / "meeting.json").string();
  // The unnamed stream is closed when the statement ends, which writes the text out before the
  // load below.
  std::ofstream(path) << R"({"time_scale": 1e400})";
  EXPECT_EQ(refusal(load_scenario(path)),
            "scenario " + path + ": field \"time_scale\": expected a number a double can hold, got 1e400");
}

}  // namespace
}  // namespace dirudo::platform::sim
