// The three files of a recording, byte for byte, against a plain reference
// writer: the mix built whole from a copy of the longer track, then every
// sample encoded little-endian one by one behind a hand-built header. The
// recording writer keeps its tracks in blocks within larger mappings, mixes
// block by block into a reused buffer and writes that in large calls whose
// edges fall anywhere in a block; none of that may show in the files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "helpers/audio_desktop.hpp"
#include "helpers/sim_listener.hpp"
#include "recording/recording_writer.hpp"
#include "recording/track.hpp"
#include "recording/wav_writer.hpp"

namespace dirudo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

void put_le(Bytes& out, std::uint32_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_tag(Bytes& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

Bytes reference_wav(const Samples& samples, std::uint32_t rate) {
  const auto data_bytes = static_cast<std::uint32_t>(2 * samples.size());
  Bytes out;
  put_tag(out, "RIFF");
  put_le(out, 36 + data_bytes, 4);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_le(out, 16, 4);
  put_le(out, 1, 2);  // integer PCM
  put_le(out, 1, 2);  // mono
  put_le(out, rate, 4);
  put_le(out, 2 * rate, 4);
  put_le(out, 2, 2);
  put_le(out, 16, 2);
  put_tag(out, "data");
  put_le(out, data_bytes, 4);
  for (const std::int16_t s : samples) put_le(out, static_cast<std::uint16_t>(s), 2);
  return out;
}

Samples reference_mix(const Samples& others, const Samples& self) {
  const bool others_longer = others.size() >= self.size();
  Samples mixed = others_longer ? others : self;
  const Samples& shorter = others_longer ? self : others;
  for (std::size_t i = 0; i < shorter.size(); ++i) {
    mixed[i] = static_cast<std::int16_t>(
        std::clamp<std::int32_t>(std::int32_t{mixed[i]} + shorter[i], -32768, 32767));
  }
  return mixed;
}

Bytes read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A finished queue delivering `samples` in chunks of `chunk` samples.
support::Receiver<PcmChunk> delivered_in_chunks(const Samples& samples, std::size_t chunk) {
  auto [sender, receiver] = support::make_channel<PcmChunk>(samples.size() / chunk + 1);
  for (std::size_t at = 0; at < samples.size(); at += chunk) {
    const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(at + chunk, samples.size()));
    sender.try_send(PcmChunk(samples.begin() + static_cast<std::ptrdiff_t>(at), end));
  }
  return std::move(receiver);
}

// Distinct values that wrap around, so that sums clip both ways.
Samples pattern(std::size_t n, std::uint32_t step) {
  Samples s(n);
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>(i * step);
  return s;
}

TEST(RecordingFiles, AreByteForByteThoseOfThePlainWriter) {
  constexpr std::size_t kBlock = Track::kBlockSamples;
  const struct {
    const char* name;
    Samples others, self;
    std::size_t chunk;
  } cases[] = {
      {"others empty", {}, {7, -8, 9}, 2},
      {"self empty", {1}, {}, 1},
      {"one sample each", {5}, {-3}, 1},
      {"5 and 3", {1, 2, 3, 4, 5}, {10, 20, 30}, 2},
      {"3 and 5", {10, 20, 30}, {1, 2, 3, 4, 5}, 3},
      {"clipping both ways", {32767, -32768, 100, 32767, -32768}, {1, -1, -300, 32767, -32768}, 4},
      {"long, others longer", pattern(2 * kBlock + 12'345, 7919), pattern(kBlock + 999, 104'729), 3001},
      {"long, self longer", pattern(kBlock - 1, 31), pattern(3 * kBlock + 1, 17), 3200},
      {"long, whole blocks", pattern(2 * kBlock, 40'503), pattern(2 * kBlock, 65'521), kBlock},
      // Past one mapping of blocks and over several write calls.
      {"across mappings and write calls", pattern(Track::kSlabBlocks * kBlock + 777, 7919),
       pattern(kWavWriteSamples + 5, 104'729), 3200},
      // The header and the samples fill the first write call exactly.
      {"one write call exactly, self one longer",
       pattern(kWavWriteSamples - kWavHeaderBytes / 2, 31),
       pattern(kWavWriteSamples - kWavHeaderBytes / 2 + 1, 17), 4096},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    run_recording_writer(RecordingJob{delivered_in_chunks(c.others, c.chunk),
                                      delivered_in_chunks(c.self, c.chunk), "Zoom",
                                      reserve_recording_paths(dir.path(), 1000),
                                      testing::make_listener(), 22050});
    const RecordingPaths paths = recording_paths(dir.path(), 1000);
    EXPECT_EQ(read_all(paths.others), reference_wav(c.others, 22050));
    EXPECT_EQ(read_all(paths.self), reference_wav(c.self, 22050));
    EXPECT_EQ(read_all(paths.mixed), reference_wav(reference_mix(c.others, c.self), 22050));
  }
}

TEST(TrackBlocks, EveryBlockButTheLastIsFullWhateverTheChunks) {
  const Samples samples = pattern(2 * Track::kBlockSamples + 5, 7);
  for (const std::size_t chunk : {std::size_t{1}, std::size_t{4097}, Track::kBlockSamples,
                                  Track::kBlockSamples + 3}) {
    SCOPED_TRACE(chunk);
    Track track;
    for (std::size_t at = 0; at < samples.size(); at += chunk) {
      track.append(std::span(samples).subspan(at, std::min(chunk, samples.size() - at)));
    }
    ASSERT_EQ(track.block_count(), 3u);
    EXPECT_EQ(track.block(0).size(), Track::kBlockSamples);
    EXPECT_EQ(track.block(1).size(), Track::kBlockSamples);
    EXPECT_EQ(track.block(2).size(), 5u);
    EXPECT_TRUE(track.block(3).empty());
    EXPECT_EQ(track.size(), samples.size());
    EXPECT_EQ(track.samples(), samples);
  }
}

}  // namespace
}  // namespace dirudo
