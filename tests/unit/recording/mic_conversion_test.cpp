#include "recording/mic_conversion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace dirudo {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

std::vector<PcmChunk> drain(support::Receiver<PcmChunk>& rx) {
  std::vector<PcmChunk> chunks;
  while (auto chunk = rx.try_recv()) chunks.push_back(std::move(*chunk));
  return chunks;
}

// A mono ramp whose converted samples are distinct: frame j reads j (mod
// 30000) / 32767 of full scale.
std::vector<float> ramp(std::uint32_t first, std::uint32_t frames) {
  std::vector<float> out(frames);
  for (std::uint32_t i = 0; i < frames; ++i) {
    out[i] = static_cast<float>((first + i) % 30000) / 32767.0f;
  }
  return out;
}

TEST(MicConversion, ChunkSizesFollowTheRates) {
  const struct {
    std::uint32_t sample_rate, chunk_ms, device_rate, frames_out, frames_in;
  } cases[] = {
      {16000, 200, 16000, 3200, 3200}, {16000, 200, 48000, 3200, 9600},
      {16000, 200, 44100, 3200, 8820}, {16000, 200, 8000, 3200, 1600},
      {8000, 200, 48000, 1600, 9600},  {44100, 200, 48000, 8820, 9600},
      {22050, 200, 44100, 4410, 8820}, {16000, 200, 44101, 3200, 8821},  // 8820.2 rounds up
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample_rate << " from " << c.device_rate);
    EXPECT_EQ(mic_config_problem(c.sample_rate, c.chunk_ms, c.device_rate), std::nullopt);
    const MicChunker chunker(c.sample_rate, c.chunk_ms, c.device_rate, 1);
    EXPECT_EQ(chunker.frames_out(), c.frames_out);
    EXPECT_EQ(chunker.frames_in(), c.frames_in);
  }
}

TEST(MicConversion, ConfigurationsThatCannotChunkAreNamed) {
  const struct {
    std::uint32_t sample_rate, chunk_ms, device_rate;
    bool can_chunk;
  } cases[] = {
      {5, 200, 48000, true},  // one sample per chunk is enough
      {4, 200, 48000, false},
      {0, 200, 48000, false},
      {0, 200, 0, false},
      {16000, 0, 16000, false},
      {16000, 200, 0, false},
      {21'474'837, 200, 21'474'837, false},  // 200 × rate wraps to 104 in 32 bits
      {5, 200, 4'000'000'000, false},        // a chunk of 8e8 device samples
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.sample_rate << " Hz, " << c.chunk_ms << " ms, device " << c.device_rate);
    const auto problem = mic_config_problem(c.sample_rate, c.chunk_ms, c.device_rate);
    EXPECT_EQ(!problem.has_value(), c.can_chunk);
    if (problem) {
      EXPECT_FALSE(problem->empty());
    }
  }
  EXPECT_EQ(*mic_config_problem(16000, 200, 0),
            "microphone input format reports a sample rate below 1 Hz");
  EXPECT_EQ(*mic_config_problem(4, 200, 48000),
            "a 200 ms microphone chunk holds no samples at 4 Hz");
}

TEST(MicConversion, DeviceRateIsTruncated) {
  const struct {
    double reported;
    std::uint32_t rate;
  } cases[] = {{48000.0, 48000}, {44100.9, 44100}, {1.0, 1},          {0.5, 0},
               {0.0, 0},         {-44100.0, 0},    {std::nan(""), 0}, {1e12, 0xffff'ffff}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reported);
    EXPECT_EQ(mic_device_rate(c.reported), c.rate);
  }
}

TEST(MicConversion, SamplesAreAveragedClampedScaledAndTruncated) {
  // 5 Hz at 200 ms is one sample per chunk, so each frame comes out alone.
  const float* none = nullptr;
  const struct {
    const char* name;
    float left;
    float right;
    bool right_missing;
    std::int16_t expected;
  } cases[] = {
      {"half scale", 1.0f, 0.0f, false, 16383},
      {"null channel still divides by two", 1.0f, 0.0f, true, 16383},
      {"full scale", 1.0f, 1.0f, false, 32767},
      {"negative full scale is -32767", -1.0f, -1.0f, false, -32767},
      {"above full scale saturates", 2.0f, 2.0f, false, 32767},
      {"below full scale saturates", -3.0f, -3.0f, false, -32767},
      {"NaN is silence", kNaN, 0.0f, false, 0},
      {"infinity saturates", kInf, kInf, false, 32767},
      {"truncates toward zero", -0.5f, -0.5f, false, -16383},
      {"silence", 0.0f, -0.0f, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
    MicChunker chunker(5, 200, 5, 2);
    const float left[] = {c.left};
    const float right[] = {c.right};
    const float* channels[] = {left, c.right_missing ? none : right};
    chunker.on_buffer(channels, 1, tx);
    EXPECT_EQ(drain(rx), std::vector<PcmChunk>{PcmChunk{c.expected}});
  }
  EXPECT_EQ(mic_sample_to_pcm(0.5f), 16383);
  EXPECT_EQ(mic_sample_to_pcm(-kNaN), 0);
}

TEST(MicConversion, EqualRatesCutChunksAcrossBuffers) {
  auto [tx, rx] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
  MicChunker chunker(16000, 200, 16000, 1);
  const struct {
    std::size_t chunks;
    std::size_t pending;
  } after[] = {{1, 896}, {2, 1792}, {3, 2688}, {5, 384}};
  std::vector<PcmChunk> chunks;
  for (std::uint32_t buffer = 0; buffer < std::size(after); ++buffer) {
    const std::vector<float> mono = ramp(buffer * 4096, 4096);
    const float* channels[] = {mono.data()};
    chunker.on_buffer(channels, 4096, tx);
    for (auto& chunk : drain(rx)) chunks.push_back(std::move(chunk));
    EXPECT_EQ(chunks.size(), after[buffer].chunks) << "after buffer " << buffer + 1;
    EXPECT_EQ(chunker.pending().size(), after[buffer].pending) << "after buffer " << buffer + 1;
  }
  // The stream is cut in order, nothing lost or repeated at the boundaries.
  const std::vector<float> all = ramp(0, 5 * 3200);
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    ASSERT_EQ(chunks[k].size(), 3200u);
    for (std::size_t i = 0; i < 3200; ++i) {
      ASSERT_EQ(chunks[k][i], mic_sample_to_pcm(all[k * 3200 + i])) << k << ":" << i;
    }
  }
}

TEST(MicConversion, OtherDeviceRatesAreResampledByFloorIndex) {
  const struct {
    std::uint32_t device_rate;
    std::vector<std::size_t> first_indices;
    std::size_t last_index;
  } cases[] = {
      {48000, {0, 3, 6, 9, 12, 15}, 3 * 3199},
      {44100, {0, 2, 5, 8, 11, 13}, 8817},
      {8000, {0, 0, 1, 1, 2, 2}, 1599},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device_rate);
    auto [tx, rx] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
    MicChunker chunker(16000, 200, c.device_rate, 1);
    const std::vector<float> mono = ramp(0, chunker.frames_in());
    const float* channels[] = {mono.data()};
    chunker.on_buffer(channels, chunker.frames_in(), tx);
    const auto chunks = drain(rx);
    ASSERT_EQ(chunks.size(), 1u);
    const PcmChunk& chunk = chunks[0];
    ASSERT_EQ(chunk.size(), 3200u);
    for (std::size_t i = 0; i < c.first_indices.size(); ++i) {
      EXPECT_EQ(chunk[i], mic_sample_to_pcm(mono[c.first_indices[i]])) << "output " << i;
    }
    EXPECT_EQ(chunk.back(), mic_sample_to_pcm(mono[c.last_index]));
    EXPECT_TRUE(chunker.pending().empty());
  }
}

TEST(MicConversion, ResampleChunkPicksFloorIndices) {
  MicChunker chunker(16000, 200, 44100, 1);
  PcmChunk input(chunker.frames_in());
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::int16_t>(i);
  const PcmChunk out = chunker.resample_chunk(input);
  ASSERT_EQ(out.size(), 3200u);
  EXPECT_EQ(PcmChunk(out.begin(), out.begin() + 6), (PcmChunk{0, 2, 5, 8, 11, 13}));
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(out[i], static_cast<std::int16_t>(std::floor(2.75625 * static_cast<double>(i))));
  }
}

TEST(MicConversion, EmptyBuffersChangeNothing) {
  auto [tx, rx] = support::make_channel<PcmChunk>(kChunkQueueCapacity);
  MicChunker chunker(16000, 200, 16000, 2);
  const std::vector<float> mono = ramp(0, 100);
  const float* channels[] = {mono.data(), mono.data()};
  chunker.on_buffer(channels, 100, tx);
  ASSERT_EQ(chunker.pending().size(), 100u);
  const PcmChunk before(chunker.pending().begin(), chunker.pending().end());

  chunker.on_buffer(channels, 0, tx);
  chunker.on_buffer(nullptr, 4096, tx);
  EXPECT_EQ(PcmChunk(chunker.pending().begin(), chunker.pending().end()), before);
  EXPECT_TRUE(drain(rx).empty());
}

TEST(MicConversion, ZeroChannelsCountAsOne) {
  const MicChunker chunker(16000, 200, 16000, 0);
  EXPECT_EQ(chunker.channels(), 1u);
}

TEST(MicConversion, FullOrGoneQueueDropsChunksWithoutBlocking) {
  // A one-slot queue nobody drains: the first chunk waits in it, the rest are
  // dropped, and every call returns.
  auto [tx, rx] = support::make_channel<PcmChunk>(1);
  MicChunker chunker(16000, 200, 16000, 1);
  for (std::uint32_t buffer = 0; buffer < 8; ++buffer) {
    const std::vector<float> mono = ramp(buffer * 4096, 4096);
    const float* channels[] = {mono.data()};
    chunker.on_buffer(channels, 4096, tx);
  }
  EXPECT_EQ(chunker.pending().size(), 8u * 4096 % 3200);
  const auto kept = drain(rx);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].front(), 0);
  EXPECT_EQ(kept[0].back(), mic_sample_to_pcm(ramp(3199, 1)[0]));

  rx.close();
  const std::vector<float> mono = ramp(0, 4096);
  const float* channels[] = {mono.data()};
  chunker.on_buffer(channels, 4096, tx);
  EXPECT_EQ(chunker.pending().size(), (9u * 4096) % 3200);
}

TEST(MicConversion, PendingNeverReallocates) {
  const struct {
    std::uint32_t sample_rate, device_rate, buffer_frames;
  } cases[] = {
      {16000, 16000, 4096},
      {8000, 48000, 4096},
      {5, 5, 4096},  // many chunks from one buffer
      {16000, 48000, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample_rate << " from " << c.device_rate);
    auto [tx, rx] = support::make_channel<PcmChunk>(1 << 20);
    MicChunker chunker(c.sample_rate, 200, c.device_rate, 2);
    const std::vector<float> mono = ramp(0, c.buffer_frames);
    const float* channels[] = {mono.data(), nullptr};
    chunker.on_buffer(channels, 1, tx);
    const std::int16_t* storage = chunker.pending().data();
    for (int i = 0; i < 20; ++i) {
      chunker.on_buffer(channels, c.buffer_frames, tx);
      if (!chunker.pending().empty()) {
        ASSERT_EQ(chunker.pending().data(), storage);
      }
    }
    EXPECT_LT(chunker.pending().size(), chunker.frames_in());
    const std::uint64_t frames = 1 + 20ull * c.buffer_frames;
    EXPECT_EQ(drain(rx).size(), frames / chunker.frames_in());
  }
}

}  // namespace
}  // namespace dirudo
