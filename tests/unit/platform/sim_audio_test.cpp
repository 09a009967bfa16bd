// The sim desktop's audio: the scenario's "audio" object, WAV sources, and
// the libsoxr converter behind the tap.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "helpers/audio_desktop.hpp"
#include "platform/common/soxr_converter.hpp"
#include "platform/sim/scenario.hpp"
#include "recording/mic_capture.hpp"
#include "recording/tap_logic.hpp"
#include "recording/wav_writer.hpp"

namespace dirudo {
namespace {

namespace fs = std::filesystem;
using platform::sim::Scenario;
using platform::sim::SimMicStartFailure;
using platform::sim::SimSampleType;
using testing::find_tone;
using testing::TempDir;

// Returns the scenario by value, so a test can take a member straight from the call and keep a
// copy. The source serves as the file name and also as the place from which relative WAV paths are
// resolved. A refusal is recorded as a failure and an empty scenario is returned.
Scenario parsed(const std::string& json, const std::string& source = "test.json") {
  auto result = platform::sim::parse_scenario(json, source);
  if (auto* refused = std::get_if<std::string>(&result)) {
    ADD_FAILURE() << *refused;
    return {};
  }
  return std::get<Scenario>(result);
}

// Pins the values that apply when a scenario says nothing about audio. The last one is a count
// that starts at 1, not 0.
TEST(ScenarioAudio, WithoutAnAudioObjectTheDesktopPlaysSilenceOnAFifteenOneSystem) {
  const auto audio = parsed("{}").audio;
  EXPECT_EQ(audio.os_version, "15.1");
  EXPECT_EQ(audio.system_output.sample_rate, 48000);
  EXPECT_EQ(audio.system_output.channels, 2u);
  EXPECT_EQ(audio.system_output.sample_type, SimSampleType::Float32);
  EXPECT_TRUE(audio.system_output.source.tones.empty());
  EXPECT_FALSE(audio.system_output.source.wav);
  EXPECT_EQ(audio.microphone.sample_rate, 48000);
  EXPECT_EQ(audio.microphone.channels, 1u);
  EXPECT_EQ(audio.system_output.fail.alive_from_read, 1u);
}

// Sets the fields to values that differ from the defaults, so a key that was read but not stored
// would be noticed.
TEST(ScenarioAudio, ReadsSourcesFormatsAndFailures) {
  const auto audio = parsed(R"({"audio": {
    "os_version": "14.2.1",
    "system_output": {"sample_rate": 44100, "channels": 1, "sample_type": "int16", "buffer_ms": 20,
      "tones": [{"frequency": 440, "amplitude": 0.25, "from": 2, "until": 3}, {"frequency": 50}],
      "fail": {"create_tap": -50, "tap_uid": "missing", "tap_format": "missing",
               "create_device": 7, "alive": 4, "converter": "unavailable",
               "create_io_proc": -3, "start": 9}},
    "microphone": {"sample_rate": 16000, "channels": 2,
      "fail": {"open": "input_node_missing", "input_format": "missing",
               "block_support": "missing", "start": {"description": {"hex": "41 ff"}}}}}})")
                        .audio;
  EXPECT_EQ(audio.os_version, "14.2.1");
  const auto& out = audio.system_output;
  EXPECT_EQ(out.sample_rate, 44100);
  EXPECT_EQ(out.channels, 1u);
  EXPECT_EQ(out.sample_type, SimSampleType::Int16);
  EXPECT_EQ(out.buffer_ms, 20);
  ASSERT_EQ(out.source.tones.size(), 2u);
  EXPECT_EQ(out.source.tones[0].amplitude, 0.25);
  EXPECT_EQ(out.source.tones[0].until, 3);
  // The second tone has no "until", which is stored as infinity, so no special case is needed to
  // compare a time with its end.
  EXPECT_TRUE(std::isinf(out.source.tones[1].until));
  EXPECT_EQ(out.fail.create_tap_status, -50);
  // Failures given as words become flags, while those given as numbers are kept as status codes,
  // negative ones included.
  EXPECT_TRUE(out.fail.no_tap_uid && out.fail.no_tap_format && out.fail.no_converter);
  EXPECT_EQ(out.fail.create_device_status, 7);
  EXPECT_EQ(out.fail.alive_from_read, 4u);
  EXPECT_EQ(out.fail.create_io_proc_status, -3);
  EXPECT_EQ(out.fail.start_status, 9);
  const auto& mic = audio.microphone;
  EXPECT_EQ(mic.sample_rate, 16000);
  EXPECT_EQ(mic.channels, 2u);
  EXPECT_EQ(mic.fail.open, platform::MicOpenFailure::InputNodeMissing);
  EXPECT_TRUE(mic.fail.no_input_format && mic.fail.no_block_support);
  EXPECT_EQ(mic.fail.start, SimMicStartFailure::Description);
  // The description is given as the bytes 41 ff, which are not valid UTF-8, and has to arrive
  // unchanged.
  EXPECT_EQ(mic.fail.start_description, "A\xff");

  // A failing start has three shapes: an error with a description, an error whose description is
  // null, and no error object at all. Each has its own enumerator, so a null description is not
  // confused with an empty one.
  EXPECT_EQ(parsed(R"({"audio": {"microphone": {"fail": {"start": {"description": null}}}}})")
                .audio.microphone.fail.start,
            SimMicStartFailure::NilDescription);
  EXPECT_EQ(parsed(R"({"audio": {"microphone": {"fail": {"start": "no_error_object"}}}})")
                .audio.microphone.fail.start,
            SimMicStartFailure::NoErrorObject);
  // "never" leaves the optional empty. It cannot be written as 0, which the next test shows to be
  // refused.
  EXPECT_FALSE(parsed(R"({"audio": {"system_output": {"fail": {"alive": "never"}}}})")
                   .audio.system_output.fail.alive_from_read);
}

TEST(ScenarioAudio, RefusalsNameTheField) {
  const struct {
    const char* json;
    const char* field;
  } cases[] = {
      {R"({"audio": {"volume": 1}})", "audio.volume"},
      {R"({"audio": {"system_output": {"sample_type": "int24"}}})", "audio.system_output.sample_type"},
      {R"({"audio": {"system_output": {"channels": 0}}})", "audio.system_output.channels"},
      {R"({"audio": {"system_output": {"tones": [{"amplitude": 2}]}}})",
       "audio.system_output.tones[0].amplitude"},
      {R"({"audio": {"system_output": {"fail": {"alive": 0}}}})", "audio.system_output.fail.alive"},
      {R"({"audio": {"microphone": {"fail": {"open": "sometimes"}}}})", "audio.microphone.fail.open"},
      {R"({"audio": {"microphone": {"wav": {"path": "nowhere.wav"}}}})", "audio.microphone.wav.path"},
      {R"({"audio": {"microphone": {"fail": {"start": {}}}}})",
       "audio.microphone.fail.start.description"},
  };
  for (const auto& c : cases) {
    const auto result = platform::sim::parse_scenario(c.json, "a.json");
    ASSERT_TRUE(std::holds_alternative<std::string>(result)) << c.json;
    // The closing quote is part of the search, so a longer path that merely begins with the
    // expected one does not match.
    EXPECT_NE(std::get<std::string>(result).find(std::string("field \"") + c.field + "\""),
              std::string::npos)
        << std::get<std::string>(result);
  }
}

// Runs the whole way from a file to captured samples: a tone is written as WAV, named by a
// scenario, played by the simulated microphone, and then looked for in what the capture delivers.
TEST(SimAudio, AWavFileNextToTheScenarioPlaysOnTheMicrophoneAtItsOwnRate) {
  TempDir dir;
  // Two seconds of mono sound at 22050 Hz, a 300 Hz sine with a peak of 16000, well below the
  // 16-bit maximum of 32767.
  std::vector<std::int16_t> voice(22050 * 2);
  for (std::size_t i = 0; i < voice.size(); ++i) {
    voice[i] = static_cast<std::int16_t>(std::lrint(16000 * std::sin(2 * M_PI * 300 * i / 22050.0)));
  }
  // write_wav gives a value that tests as false on success, hence ASSERT_FALSE.
  ASSERT_FALSE(write_wav(dir.path() / "voice.wav", voice, 22050));
  // call.json does not exist. Its path only places the scenario in the folder where voice.wav was
  // written, so that the relative name is found.
  Scenario scenario = parsed(R"({"time_scale": 0.02,
    "audio": {"microphone": {"wav": {"path": "voice.wav"}}}})",
                             (dir.path() / "call.json").string());
  EXPECT_EQ(scenario.audio.microphone.sample_rate, 22050) << "the file's rate";
  testing::AudioDesktop desktop(scenario);
  CaptureStart started = start_mic_capture(desktop, 16000, 200);
  ASSERT_TRUE(std::holds_alternative<CaptureStream>(started));
  auto& stream = std::get<CaptureStream>(started);
  std::vector<std::int16_t> samples;
  // ASSERT ends the test if no chunk arrives, since the dereference after it needs one.
  for (int i = 0; i < 4; ++i) {
    auto chunk = stream.chunks.recv();
    ASSERT_TRUE(chunk);
    samples.insert(samples.end(), chunk->begin(), chunk->end());
  }
  stream.stop();
  // The file runs at 22050 Hz and the samples are analysed at 16000. Had they been passed on
  // without conversion, the tone would show up near 300 * 16000 / 22050 = 218 Hz, far outside the
  // 6 Hz allowed. The peak is compared on a scale where 32767 is 1, so 16000 is about 0.488.
  const auto tone = find_tone(samples, 16000, 16000 / 32767.0);
  EXPECT_NEAR(tone.frequency, 300, 300 * 0.02);
  EXPECT_NEAR(tone.peak, 16000 / 32767.0, 0.01);
}

// Describes packed linear PCM, 32-bit float or signed 16-bit, with sizes that agree with each
// other. The tests below spoil single fields of it to get formats that must be refused.
platform::StreamFormat lpcm(double rate, std::uint32_t channels, bool is_float) {
  platform::StreamFormat f;
  f.sample_rate = rate;
  f.format_id = platform::kFormatLinearPcm;
  f.format_flags = (is_float ? platform::kFormatFlagIsFloat : platform::kFormatFlagIsSignedInteger) |
                   platform::kFormatFlagIsPacked;
  f.bits_per_channel = is_float ? 32 : 16;
  f.channels_per_frame = channels;
  // All channels of a frame lie side by side: stereo float takes 2 * 32 / 8 = 8 bytes, mono 16-bit
  // takes 2. A packet is one frame, so its size is the same.
  f.bytes_per_frame = channels * f.bits_per_channel / 8;
  f.bytes_per_packet = f.bytes_per_frame;
  f.frames_per_packet = 1;
  return f;
}

TEST(SoxrConverter, MakesOnlyConversionsItCanDo) {
  const auto target = tap_target_format(16000);
  auto odd_bytes = lpcm(48000, 2, true);
  // Two float channels need 8 bytes per frame, so 6 contradicts the other fields.
  odd_bytes.bytes_per_frame = 6;
  auto not_pcm = lpcm(48000, 2, true);
  not_pcm.format_id = 0x61616320;  // 'aac '
  const struct {
    const char* what;
    platform::StreamFormat from, to;
    bool made;
  } cases[] = {
      {"float stereo", lpcm(48000, 2, true), target, true},
      {"int16 mono", lpcm(44100, 1, false), target, true},
      {"rate 0", lpcm(0, 2, true), target, false},
      {"frame size that does not add up", odd_bytes, target, false},
      {"not linear PCM", not_pcm, target, false},
      {"target not 16-bit mono", lpcm(48000, 2, true), lpcm(16000, 1, true), false},
      {"target rate 0", lpcm(48000, 2, true), tap_target_format(0), false},
  };
  // A conversion that cannot be done is reported by a null pointer, which callers have to check
  // before use.
  for (const auto& c : cases) {
    EXPECT_EQ(platform::make_soxr_converter(c.from, c.to) != nullptr, c.made) << c.what;
  }
}

TEST(SoxrConverter, AveragesTheChannelsAndResamples) {
  // Left carries the tone at full amplitude, right is silent: the average
  // halves it.
  auto converter = platform::make_soxr_converter(lpcm(48000, 2, true), tap_target_format(16000));
  ASSERT_TRUE(converter);
  std::vector<std::int16_t> out;
  // Room for 480 stereo frames, left and right alternating. At 48000 Hz that is 10 ms.
  std::vector<float> cycle(2 * 480);
  for (int n = 0; n < 100; ++n) {  // one second in 10 ms cycles
    for (int i = 0; i < 480; ++i) {
      // n * 480 + i is the frame's position in the whole second, so the phase runs on from one
      // cycle to the next.
      cycle[2 * i] = static_cast<float>(0.8 * std::sin(2 * M_PI * 1000 * (n * 480 + i) / 48000.0));
      cycle[2 * i + 1] = 0;
    }
    // fill pulls its input through the callback and may call it more than once. The flag hands
    // over each cycle a single time and then returns an empty input; without it the same samples
    // would be fed in again.
    bool handed = false;
    // A cycle gives 480 * 16000 / 48000 = 160 samples on average, but a single call may give more
    // or fewer, so the size comes from tap_output_capacity and not from this figure.
    std::vector<std::int16_t> area(tap_output_capacity(480, 48000, 16000));
    std::uint32_t produced = 0;
    ASSERT_EQ(converter->fill(
                  [&]() -> platform::ConverterInput {
                    if (handed) return {};
                    handed = true;
                    // The size is in bytes: 960 floats of 4 bytes are 3840.
                    return {cycle.data(), 480, static_cast<std::uint32_t>(cycle.size() * 4)};
                  },
                  area, produced),
              0);
    // Only the first produced samples were written by this call; the rest of the area still holds
    // its initial zeros.
    out.insert(out.end(), area.begin(), area.begin() + produced);
  }
  // 100 cycles of 160 samples make 16000.
  EXPECT_NEAR(static_cast<double>(out.size()), 16000, 500) << "all but the filter's delay";
  // The average of 0.8 and 0 is 0.4. Adding the channels or taking only the left one would give
  // 0.8, and taking only the right one would give silence, so the peak tells these apart.
  const auto tone = find_tone(out, 16000, 0.4);
  EXPECT_NEAR(tone.frequency, 1000, 10);
  EXPECT_NEAR(tone.peak, 0.4, 0.01);
}

}  // namespace
}  // namespace dirudo
