// What the capture tests of the real desktop share: a tone played into a
// sink, a second output or input loaded for a switch, collecting a capture's
// chunks, and the dominant frequency of what came back.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "helpers/collect_chunks.hpp"
#include "platform/platform.hpp"
#include "recording/pcm.hpp"
#include "support/channel.hpp"

namespace dirudo::testing {

// dirudo_test_tone playing `hz` into `sink` (empty: the default output)
// with a playback buffer of `buffer_ms`, started and waited for; ended by
// its ID when the object goes. A short buffer makes the sink render small
// blocks, and a busy machine makes the player underrun.
ChildProcess play_tone(double hz, const std::string& sink = {}, int buffer_ms = 50);

// Reads and drops what the queue holds now.
void discard_pending(support::Receiver<PcmChunk>& queue);

// The amplitude (of full scale) of the `hz` component of `samples`, by
// Goertzel's filter: about 0.5 for a tone played at half scale.
double tone_amplitude(const std::vector<std::int16_t>& samples, std::uint32_t rate, double hz);

// The frequency of the strongest of `candidates` in `samples`, and the
// samples' RMS level of full scale.
struct ToneReading {
  double frequency = 0;
  double rms = 0;
};
ToneReading strongest_tone(const std::vector<std::int16_t>& samples, std::uint32_t rate,
                           const std::vector<double>& candidates);

// Whether, within the next 10 s of audio, a quarter second comes that holds
// `wanted` and not `gone` (a server may deliver what it buffered before a
// switch a while after it).
bool comes_to_sound(support::Receiver<PcmChunk>& queue, std::uint32_t rate, double wanted,
                    double gone = 0);

// Whether what the machine plays comes to sound `hz` in a capture of the
// default output. A null sink that was idle sounds a new player's tone only
// after its longest latency (2 s); the tests wait for that first.
bool output_sounds(platform::Platform& platform, double hz);

// An input that sounds `hz`: on PulseAudio a sine source, on PipeWire a null
// sink fed a tone and remapped into a source. Unloaded when the object goes.
class ToneInput {
 public:
  ToneInput(const std::string& name, double hz);
  ~ToneInput();
  ToneInput(const ToneInput&) = delete;
  ToneInput& operator=(const ToneInput&) = delete;

 private:
  std::vector<std::string> modules_;
  ChildProcess tone_;
};

// A second null sink, unloaded when the object goes.
class ExtraSink {
 public:
  explicit ExtraSink(const std::string& name);
  ~ExtraSink();
  ExtraSink(const ExtraSink&) = delete;
  ExtraSink& operator=(const ExtraSink&) = delete;

 private:
  std::string module_;
};

// The dirudo_test_tone feeding the fixture's own "mic" where the server has
// no sine source (PipeWire); nothing on PulseAudio.
class MicFeed {
 public:
  MicFeed();

 private:
  ChildProcess tone_;
};

}  // namespace dirudo::testing
