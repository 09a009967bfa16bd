/*
 * Checks the decisions behind the system audio tap and the path of a single IO cycle, without any
 * audio hardware. Support answers become refusals, and a stream format yields the source values,
 * the target format, the need for a converter and the output capacity. The cycle tests then call
 * tap_io_cycle on a context from make_tap_context: the first buffer becomes a chunk either
 * directly or through a FakeConverter, and the chunk goes into a bounded queue that the test
 * drains. Test and context share that queue and the stopped flag, so a test steers the next cycle
 * by setting the flag or closing the receiver.
 */
#include "recording/tap_logic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace dirudo {
namespace {

using platform::AudioBuffer;
using platform::ConverterInput;
using platform::StreamFormat;

// What each capture_support answer means to a recording: the gate lets a
// possible capture through and turns the other answers into their errors.
TEST(TapSupport, EachAnswerIsItsRefusal) {
  using platform::CaptureSupport;
  // The minor version counts as well: 14.1 is refused although its major version matches the
  // required 14.2. A possible capture gives no refusal, so its text stays unused.
  const struct {
    CaptureSupport support;
    std::optional<ListenerError> refusal;
    const char* text;
  } cases[] = {
      {CaptureSupport::possible(), std::nullopt, ""},
      {CaptureSupport::unsupported_os(14, 1), ListenerError::unsupported_os(14, 1),
       "macOS 14.2+ required for system audio tap (running 14.1)"},
      {CaptureSupport::unsupported_os(13, 6), ListenerError::unsupported_os(13, 6),
       "macOS 14.2+ required for system audio tap (running 13.6)"},
      {CaptureSupport::unsupported_os(0, 0), ListenerError::unsupported_os(0, 0),
       "macOS 14.2+ required for system audio tap (running 0.0)"},
      {CaptureSupport::unavailable("no sound server is running"),
       ListenerError::recording("no sound server is running"),
       "recording failed: no sound server is running"},
  };
  for (const auto& c : cases) {
    const auto refusal = capture_refusal(c.support);
    EXPECT_EQ(refusal, c.refusal) << c.text;
    if (refusal) {
      EXPECT_EQ(refusal->text(), c.text);
    }
  }
}

// The frame size defaults to 0, which leaves it to the code under test to work it out. The packet
// fields keep the defaults of StreamFormat.
StreamFormat format(double rate, std::uint32_t channels, std::uint32_t flags, std::uint32_t bits,
                    std::uint32_t bytes_per_frame = 0) {
  StreamFormat f;
  f.sample_rate = rate;
  f.format_id = platform::kFormatLinearPcm;
  f.format_flags = flags;
  f.channels_per_frame = channels;
  f.bits_per_channel = bits;
  f.bytes_per_frame = bytes_per_frame;
  return f;
}

constexpr std::uint32_t kFloat = platform::kFormatFlagIsFloat | platform::kFormatFlagIsPacked;
// Without the packed bit, to show that the signed bit alone qualifies a format for pass-through.
constexpr std::uint32_t kSigned = platform::kFormatFlagIsSignedInteger;
constexpr std::uint32_t kSignedPacked = kSigned | platform::kFormatFlagIsPacked;

// A rate of 0, below 0 or NaN is read as 48000, and 0 channels as 2. A missing frame size is
// channels times bytes per sample, so 3 channels of 32 bits give 12. A frame size that is present
// wins even if it does not fit the rest: 6 stays 6 where the formula would give 8.
TEST(TapFormat, SourceValuesTakeTheirDefaults) {
  const struct {
    StreamFormat f;
    double rate;
    std::uint32_t channels, bytes_per_frame;
  } cases[] = {
      {format(0, 0, kFloat, 32, 0), 48000, 2, 8},
      {format(-1, 1, kFloat, 32, 0), 48000, 1, 4},
      {format(std::nan(""), 3, kFloat, 32, 0), 48000, 3, 12},
      {format(44100, 2, kFloat, 32, 6), 44100, 2, 6},
      {format(16000, 1, kSigned, 16, 2), 16000, 1, 2},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tap_source_rate(c.f), c.rate);
    EXPECT_EQ(tap_source_channels(c.f), c.channels);
    EXPECT_EQ(tap_source_bytes_per_frame(c.f), c.bytes_per_frame);
  }
}

// The expectations are literal numbers rather than the platform constants, so a wrong constant
// would show here too. The flags value 12 is signed integer (4) plus packed (8).
TEST(TapFormat, TargetIsPacked16BitMonoAtTheRecordingRate) {
  const StreamFormat t = tap_target_format(16000);
  EXPECT_EQ(t.sample_rate, 16000.0);
  EXPECT_EQ(t.format_id, 0x6c70636du);
  EXPECT_EQ(t.format_flags, 12u);
  EXPECT_EQ(t.bytes_per_packet, 2u);
  EXPECT_EQ(t.frames_per_packet, 1u);
  EXPECT_EQ(t.bytes_per_frame, 2u);
  EXPECT_EQ(t.channels_per_frame, 1u);
  EXPECT_EQ(t.bits_per_channel, 16u);
  EXPECT_EQ(t.reserved, 0u);
}

// The defaults for missing values apply before the comparison, so a rate of 0 passes at 48000 and
// needs a converter at 16000. Most cases differ from the recording format in one property, which
// shows that each property is enough on its own.
TEST(TapFormat, ConverterOnlyWhenTheTapIsNotAlreadyTheRecordingFormat) {
  const struct {
    const char* name;
    StreamFormat f;
    std::uint32_t recording_rate;
    bool needed;
  } cases[] = {
      {"16-bit mono at the rate", format(16000, 1, kSignedPacked, 16), 16000, false},
      {"signed bit alone is enough", format(16000, 1, kSigned, 16), 16000, false},
      {"rate read as 0 is 48000", format(0, 1, kSigned, 16), 48000, false},
      {"rate read as 0 differs from 16000", format(0, 1, kSigned, 16), 16000, true},
      {"other rate", format(48000, 1, kSigned, 16), 16000, true},
      {"stereo", format(16000, 2, kSigned, 16), 16000, true},
      {"channels read as 0 are 2", format(16000, 0, kSigned, 16), 16000, true},
      {"float", format(16000, 1, kFloat, 32), 16000, true},
      {"unsigned 16-bit", format(16000, 1, platform::kFormatFlagIsPacked, 16), 16000, true},
      {"signed 24-bit", format(16000, 1, kSigned, 24), 16000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(needs_converter(c.f, c.recording_rate), c.needed);
  }
}

// The scaled frame count is rounded up and 64 is added: 512 frames from 48000 to 16000 Hz are
// 170.67, so 171 + 64 = 235. The last case would scale to 24 times the largest 32-bit number and
// is held at 1 << 22.
TEST(TapFormat, OutputCapacityCoversTheScaledInputPlusAMargin) {
  const struct {
    std::uint32_t frames;
    double source, target;
    std::uint32_t capacity;
  } cases[] = {
      {0, 48000, 16000, 64},
      {1, 48000, 16000, 65},
      {512, 48000, 16000, 171 + 64},
      {512, 16000, 48000, 1536 + 64},
      {441, 44100, 16000, 160 + 64},
      {4096, 16000, 16000, 4096 + 64},
      {0xffff'ffff, 8000, 192000, 1u << 22},  // bounded
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " frames " << c.source << "->" << c.target);
    EXPECT_EQ(tap_output_capacity(c.frames, c.source, c.target), c.capacity);
  }
}

// Hands out the cycle's input until zero packets, records what it saw, and
// reports the scripted status and frame count.
class FakeConverter : public platform::AudioConverter {
 public:
  // Status and frame count are set by the test before a cycle; the remaining fields are what the
  // converter saw, for the test to read afterwards.
  std::int32_t status = 0;
  std::uint32_t produce = 0;
  int calls = 0;
  std::size_t capacity = 0;
  std::vector<ConverterInput> inputs;

  std::int32_t fill(const platform::ConverterInputProc& input, std::span<std::int16_t> out,
                    std::uint32_t& frames_produced) override {
    ++calls;
    capacity = out.size();
    // Four requests at most, so an input that never reports zero packets fails a test instead of
    // looping forever.
    for (int i = 0; i < 4; ++i) {
      inputs.push_back(input());
      if (inputs.back().packets == 0) break;
    }
    // Fills the whole area with 1, 2, 3 and so on, so the last sample of a chunk tells its length.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::int16_t>(i + 1);
    // Reported as scripted even when it exceeds the area, which puts the caller's own limit to the
    // test.
    frames_produced = produce;
    return status;
  }
};

// A tap context together with the ends a test needs: the receiver of its queue, the stopped flag
// and, when converting, the fake converter. The recording rate is 16000 throughout.
struct Tap {
  explicit Tap(const StreamFormat& f, bool with_converter, std::size_t slots = 8) {
    auto [tx, receiver] = support::make_channel<PcmChunk>(slots);
    rx = std::move(receiver);
    std::unique_ptr<platform::AudioConverter> owned;
    if (with_converter) {
      auto fake = std::make_unique<FakeConverter>();
      // The context takes ownership of the converter; this pointer is only for scripting and
      // reading it, and is valid as long as the context keeps it.
      converter = fake.get();
      owned = std::move(fake);
    }
    context = make_tap_context(std::move(tx), stopped, std::move(owned), f, 16000);
  }
  // Takes what is queued without waiting, so an empty result means that no chunk was sent since
  // the last call.
  std::vector<PcmChunk> chunks() {
    std::vector<PcmChunk> out;
    while (auto chunk = rx.try_recv()) out.push_back(std::move(*chunk));
    return out;
  }

  // Default member initializers run before the constructor body, so the flag exists by the time
  // the context receives it.
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  support::Receiver<PcmChunk> rx;
  FakeConverter* converter = nullptr;
  std::unique_ptr<TapContext> context;
};

// The length comes from the buffer's byte count and not from the array: 7 bytes hold 3 whole
// samples. One tap serves all the cases, since chunks() empties the queue after each.
TEST(TapIoCycle, PassThroughTakesTheBytesAsSamples) {
  Tap tap(format(16000, 1, kSignedPacked, 16, 2), false);
  const std::int16_t samples[] = {1, -1, -32768, 32767, 5};
  const struct {
    std::uint32_t bytes;
    PcmChunk chunk;
  } cases[] = {
      {8, {1, -1, -32768, 32767}},
      {7, {1, -1, -32768}},  // odd trailing byte dropped
      {2, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const AudioBuffer buffers[] = {{samples, c.bytes, 1}};
    tap_io_cycle(*tap.context, buffers);
    EXPECT_EQ(tap.chunks(), std::vector<PcmChunk>{c.chunk});
  }
}

// Pointer and size are tested separately: a null pointer with 128 bytes is as empty as a valid one
// with 0. A full second buffer does not make up for an empty first one.
TEST(TapIoCycle, EmptyOrStoppedCyclesProduceNothing) {
  const std::int16_t samples[64] = {};
  const AudioBuffer full = {samples, sizeof samples, 1};
  const struct {
    const char* name;
    std::vector<AudioBuffer> buffers;
    bool stop;
  } cases[] = {
      {"stopped", {full}, true},
      {"no buffers", {}, false},
      {"no data", {{nullptr, 128, 1}}, false},
      {"size 0", {{samples, 0, 1}}, false},
      {"only buffer 0 counts", {{nullptr, 0, 1}, full}, false},
  };
  for (const bool with_converter : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << (with_converter ? " (converting)" : ""));
      Tap tap(format(16000, 1, kSigned, 16), with_converter);
      // With frames scripted, a converter that was called by mistake would produce a chunk and be
      // noticed.
      if (with_converter) tap.converter->produce = 10;
      tap.stopped->store(c.stop);
      tap_io_cycle(*tap.context, c.buffers);
      EXPECT_TRUE(tap.chunks().empty());
      if (with_converter) {
        EXPECT_EQ(tap.converter->calls, 0);
      }
    }
  }
}

// A chunk appears only for status 0 and at least one frame. When the converter claims 100000
// frames, the chunk stops at the 235 samples the area really has.
TEST(TapIoCycle, ConverterGetsTheCycleOnceAndItsOutputIsTheChunk) {
  const struct {
    const char* name;
    std::int32_t status;
    std::uint32_t produced;
    std::size_t chunk_size;  // 0: no chunk
  } cases[] = {
      {"produced frames", 0, 100, 100},
      {"more than the area holds", 0, 100'000, 235},  // capped at the capacity
      {"converter error", -50, 100, 0},
      {"nothing produced", 0, 0, 0},
  };
  // 48000 Hz stereo float: 8 bytes a frame; 512 frames give 171 + 64 at 16000.
  const std::vector<float> input(2 * 512, 0.25f);
  const AudioBuffer buffers[] = {{input.data(), 512 * 8, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Tap tap(format(48000, 2, kFloat, 32, 8), true);
    tap.converter->status = c.status;
    tap.converter->produce = c.produced;
    tap_io_cycle(*tap.context, buffers);

    EXPECT_EQ(tap.converter->calls, 1);
    EXPECT_EQ(tap.converter->capacity, 235u);
    // The fake stops asking at the first answer of zero packets, so two entries mean the data came
    // once and was followed by the end.
    ASSERT_EQ(tap.converter->inputs.size(), 2u);
    // The same address: the converter reads the cycle's buffer in place, without a copy.
    EXPECT_EQ(tap.converter->inputs[0].data, input.data());
    EXPECT_EQ(tap.converter->inputs[0].packets, 512u);
    EXPECT_EQ(tap.converter->inputs[0].byte_size, 512u * 8);
    EXPECT_EQ(tap.converter->inputs[1].packets, 0u);
    EXPECT_EQ(tap.converter->inputs[1].data, nullptr);
    EXPECT_EQ(tap.converter->inputs[1].byte_size, 0u);

    const auto chunks = tap.chunks();
    if (c.chunk_size == 0) {
      EXPECT_TRUE(chunks.empty());
    } else {
      ASSERT_EQ(chunks.size(), 1u);
      ASSERT_EQ(chunks[0].size(), c.chunk_size);
      EXPECT_EQ(chunks[0].front(), 1);
      // Sample i holds i + 1, so the last one equals the chunk's size.
      EXPECT_EQ(chunks[0].back(), static_cast<std::int16_t>(c.chunk_size));
    }
  }
}

TEST(TapIoCycle, LessThanOneFrameProducesNothing) {
  Tap tap(format(48000, 2, kFloat, 32, 8), true);
  tap.converter->produce = 10;
  const float input[2] = {};
  // 7 bytes are one short of a frame of 8. The buffer is neither null nor empty, so it is the
  // count of whole frames that stops the cycle before the converter is called.
  const AudioBuffer buffers[] = {{input, 7, 2}};
  tap_io_cycle(*tap.context, buffers);
  EXPECT_EQ(tap.converter->calls, 0);
  EXPECT_TRUE(tap.chunks().empty());
}

TEST(TapIoCycle, FullOrGoneQueueDropsTheChunkWithoutBlocking) {
  for (const bool with_converter : {false, true}) {
    SCOPED_TRACE(with_converter ? "converting" : "pass-through");
    // With a single slot the first of the five cycles fills the queue and the other four lose
    // their chunks. A send that waited would hang the test, as nothing reads in between.
    Tap tap(format(16000, 1, kSigned, 16, 2), with_converter, 1);
    if (with_converter) tap.converter->produce = 3;
    const std::int16_t samples[] = {7, 8, 9};
    const AudioBuffer buffers[] = {{samples, sizeof samples, 1}};
    for (int cycle = 0; cycle < 5; ++cycle) tap_io_cycle(*tap.context, buffers);
    EXPECT_EQ(tap.chunks().size(), 1u);
    tap.rx.close();
    tap_io_cycle(*tap.context, buffers);
    if (with_converter) {
      // Five cycles and the one after closing: the converter runs even when its chunk can no
      // longer be delivered.
      EXPECT_EQ(tap.converter->calls, 6);
    }
  }
}

// Calls the input function directly on a bare context. The first call passes the pending fields on
// and clears them, so the second reports zero packets, which tells a converter that the cycle has
// nothing more.
TEST(TapConverterInput, HandsThePendingBytesOverOnce) {
  TapContext context;
  const char bytes[16] = {};
  context.pending_data = bytes;
  context.pending_frames = 4;
  context.pending_bytes = 16;
  const ConverterInput first = tap_converter_input(context);
  EXPECT_EQ(first.data, bytes);
  EXPECT_EQ(first.packets, 4u);
  EXPECT_EQ(first.byte_size, 16u);
  EXPECT_EQ(context.pending_data, nullptr);
  EXPECT_EQ(context.pending_frames, 0u);
  EXPECT_EQ(context.pending_bytes, 0u);
  const ConverterInput second = tap_converter_input(context);
  EXPECT_EQ(second.data, nullptr);
  EXPECT_EQ(second.packets, 0u);
  EXPECT_EQ(second.byte_size, 0u);

  // Data without whole frames is not handed over either.
  context.pending_data = bytes;
  // The frame count is still 0 from the first call, and it decides, not the pointer or the bytes.
  context.pending_bytes = 3;
  EXPECT_EQ(tap_converter_input(context).packets, 0u);
}

}  // namespace
}  // namespace dirudo
