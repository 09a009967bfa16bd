#include "recording/wav_writer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dirudo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh directory per test, removed with everything in it.
class WavWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dirudo-wav-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  static Bytes read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  fs::path dir_;
};

std::uint32_t u32_at(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

TEST_F(WavWriter, EmptyTrackIsTheExactHeader) {
  const fs::path path = dir_ / "empty.wav";
  ASSERT_FALSE(write_wav(path, {}, 16000));
  // clang-format off
  const Bytes expected = {
      'R', 'I', 'F', 'F',  36, 0, 0, 0,  'W', 'A', 'V', 'E',
      'f', 'm', 't', ' ',  16, 0, 0, 0,  1, 0,  1, 0,
      0x80, 0x3e, 0, 0,    // 16000 Hz
      0x00, 0x7d, 0, 0,    // 32000 bytes a second
      2, 0,  16, 0,
      'd', 'a', 't', 'a',  0, 0, 0, 0,
  };
  // clang-format on
  EXPECT_EQ(read_all(path), expected);
}

TEST_F(WavWriter, SamplesAreSigned16BitLittleEndian) {
  struct Case {
    std::int16_t sample;
    std::uint8_t lo, hi;
  };
  const Case cases[] = {{1, 0x01, 0x00},     {-1, 0xff, 0xff},     {-32768, 0x00, 0x80},
                        {32767, 0xff, 0x7f}, {0x1234, 0x34, 0x12}, {0, 0x00, 0x00}};
  std::vector<std::int16_t> samples;
  for (const auto& c : cases) samples.push_back(c.sample);
  const fs::path path = dir_ / "samples.wav";
  ASSERT_FALSE(write_wav(path, samples, 16000));
  const Bytes bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
  EXPECT_EQ(u32_at(bytes, 4), 36 + 2 * samples.size());
  EXPECT_EQ(u32_at(bytes, 40), 2 * samples.size());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].sample);
    EXPECT_EQ(bytes[44 + 2 * i], cases[i].lo);
    EXPECT_EQ(bytes[45 + 2 * i], cases[i].hi);
  }
}

TEST_F(WavWriter, LongTrackCrossesWriteBlocksIntact) {
  // Several 64 KiB blocks and a partial last one; every sample distinct.
  std::vector<std::int16_t> samples(100'003);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(i * 7919);
  }
  const fs::path path = dir_ / "long.wav";
  ASSERT_FALSE(write_wav(path, samples, 48000));
  const Bytes bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 44 + 2 * samples.size());
  EXPECT_EQ(u32_at(bytes, 40), 2 * samples.size());
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const auto v = static_cast<std::int16_t>(bytes[44 + 2 * i] | bytes[45 + 2 * i] << 8);
    ASSERT_EQ(v, samples[i]) << "sample " << i;
  }
}

TEST_F(WavWriter, RunsGiveTheSameFileAsOneSpanAndMustCoverTheCount) {
  // Longer than one write call, so that runs straddle the calls' edges.
  constexpr std::size_t n = kWavWriteSamples + 10'001;
  std::vector<std::int16_t> samples(n);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i * 31);
  const fs::path whole = dir_ / "whole.wav";
  ASSERT_FALSE(write_wav(whole, samples, 16000));

  const struct {
    const char* name;
    std::size_t run;           // samples per run
    std::size_t runs_given;    // runs the source has before it runs dry
    std::uint64_t count;       // what the header promises
    std::error_code expected;
  } cases[] = {
      {"runs of one", 1, n, n, {}},
      {"uneven runs", 999, n / 999 + 1, n, {}},
      {"a last run past the count is cut", n / 2 + 1, 2, n, {}},
      {"a source that runs dry", n / 2 - 1, 2, n,
       std::make_error_code(std::errc::invalid_argument)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Past the samples the source repeats them; the cut must drop those.
    std::vector<std::int16_t> source(samples);
    source.resize(c.run * c.runs_given, 0x7777);
    std::size_t given = 0;
    const fs::path path = dir_ / "runs.wav";
    const std::error_code ec = write_wav(path, c.count, 16000, [&]() -> std::span<const std::int16_t> {
      if (given == c.runs_given) return {};
      return std::span(source).subspan(c.run * given++, c.run);
    });
    EXPECT_EQ(ec, c.expected);
    if (!c.expected) {
      EXPECT_EQ(read_all(path), read_all(whole));
    }
  }
}

TEST_F(WavWriter, ByteRateIsTwiceTheSampleRate) {
  const std::uint32_t rates[] = {0, 1, 8000, 16000, 44100, 48000, 0x7fff'ffff};
  for (const std::uint32_t rate : rates) {
    SCOPED_TRACE(rate);
    const auto h = wav_header(0, rate);
    const Bytes header(h.begin(), h.end());
    EXPECT_EQ(u32_at(header, 24), rate);
    EXPECT_EQ(u32_at(header, 28), 2 * rate);
  }
  const fs::path path = dir_ / "fast.wav";
  ASSERT_FALSE(write_wav(path, {}, 0x7fff'ffff));
  EXPECT_EQ(u32_at(read_all(path), 28), 0xffff'fffeu);
}

TEST_F(WavWriter, ExistingLongerFileIsReplacedEntirely) {
  const fs::path path = dir_ / "old.wav";
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(10'000, 'x');
  }
  const std::vector<std::int16_t> samples = {1, 2, 3};
  ASSERT_FALSE(write_wav(path, samples, 16000));
  const Bytes bytes = read_all(path);
  ASSERT_EQ(bytes.size(), 50u);
  EXPECT_EQ(bytes[0], 'R');
  EXPECT_EQ(bytes[48], 3);
}

TEST_F(WavWriter, NewFileModeIs0666LessTheUmask) {
  const struct {
    mode_t umask;
    mode_t mode;
  } cases[] = {{022, 0644}, {077, 0600}, {0, 0666}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.umask);
    const fs::path path = dir_ / ("mode-" + std::to_string(c.umask) + ".wav");
    const mode_t previous = ::umask(c.umask);
    const std::error_code ec = write_wav(path, {}, 16000);
    ::umask(previous);
    ASSERT_FALSE(ec);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
}

TEST_F(WavWriter, MissingDirectoryFailsWithoutCreatingAnything) {
  const fs::path missing = dir_ / "no-such-dir";
  const std::error_code ec = write_wav(missing / "a.wav", std::vector<std::int16_t>{1}, 16000);
  EXPECT_EQ(ec, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(WavWriter, WriteFailureIsReported) {
  // Every write to /dev/full fails with "no space".
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::vector<std::int16_t> samples(50'000, 1);
  EXPECT_EQ(write_wav("/dev/full", samples, 16000), std::errc::no_space_on_device);
}

TEST(WavLimits, SizeFieldsDecideWhatFits) {
  const struct {
    std::uint64_t samples;
    std::uint32_t rate;
    std::error_code expected;
  } cases[] = {
      {0, 16000, {}},
      {kWavMaxSamples, 16000, {}},  // RIFF size 2^32 − 2
      {kWavMaxSamples + 1, 16000, WavError::TooManySamples},
      {std::uint64_t{1} << 32, 16000, WavError::TooManySamples},
      {0, 0x7fff'ffff, {}},
      {0, 0x8000'0000, WavError::SampleRateTooHigh},
      {0, 0xffff'ffff, WavError::SampleRateTooHigh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.samples << " samples at " << c.rate);
    EXPECT_EQ(wav_fits(c.samples, c.rate), c.expected);
  }
  EXPECT_EQ(36 + 2 * kWavMaxSamples, 0xffff'ffffu - 1);
}

TEST_F(WavWriter, TooFastRateWritesNothing) {
  const fs::path fresh = dir_ / "fresh.wav";
  EXPECT_EQ(write_wav(fresh, std::vector<std::int16_t>{1, 2}, 0x8000'0000),
            WavError::SampleRateTooHigh);
  EXPECT_FALSE(fs::exists(fresh));

  // An existing file is not even truncated.
  const fs::path existing = dir_ / "existing.wav";
  {
    std::ofstream out(existing, std::ios::binary);
    out << "keep";
  }
  EXPECT_TRUE(write_wav(existing, {}, 0xffff'ffff));
  EXPECT_EQ(read_all(existing), (Bytes{'k', 'e', 'e', 'p'}));
}

TEST(WavLimits, RefusalsHaveDistinctMessages) {
  const std::error_code too_long = WavError::TooManySamples;
  const std::error_code too_fast = WavError::SampleRateTooHigh;
  EXPECT_NE(too_long, too_fast);
  EXPECT_NE(too_long.message(), too_fast.message());
  EXPECT_EQ(too_long.category(), wav_error_category());
}

}  // namespace
}  // namespace dirudo
