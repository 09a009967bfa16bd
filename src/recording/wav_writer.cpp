#include "recording/wav_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace dirudo {

namespace {

class WavErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "wav"; }
  std::string message(int value) const override {
    switch (static_cast<WavError>(value)) {
      case WavError::TooManySamples:
        return "track too long for a WAV file";
      case WavError::SampleRateTooHigh:
        return "sample rate too high for a WAV file";
    }
    return "unknown WAV error";
  }
};

void put_u16(std::uint8_t* out, std::uint16_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}

void put_u32(std::uint8_t* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes all of `bytes`, resuming after short writes and interruptions.
std::error_code write_all(int fd, const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return last_error();
    }
    // A write that accepts nothing would otherwise spin forever.
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

constexpr bool kSamplesLieLittleEndian = std::endian::native == std::endian::little;

// Where the machine keeps samples big-endian, each is turned around in the
// buffer just before its bytes go out.
void make_little_endian(std::span<std::int16_t> samples) {
  if constexpr (!kSamplesLieLittleEndian) {
    for (auto& s : samples) {
      s = static_cast<std::int16_t>(std::rotl(static_cast<std::uint16_t>(s), 8));
    }
  }
}

// The header, then the samples `fill` makes, one buffer per write call.
// The header shares the first call, so every call after it starts at a
// multiple of the buffer's size in the file.
std::error_code write_body(int fd, std::span<std::int16_t> buffer, std::uint32_t sample_count,
                           std::uint32_t sample_rate, const SampleFill& fill) {
  static_assert(kWavHeaderBytes % 2 == 0 && kWavHeaderBytes / 2 < kWavWriteSamples);
  const auto header = wav_header(sample_count, sample_rate);
  std::memcpy(buffer.data(), header.data(), header.size());
  std::size_t samples_from = kWavHeaderBytes / 2;  // where the buffer's samples start
  std::size_t used = samples_from;
  const auto flush = [&]() -> std::error_code {
    make_little_endian(buffer.subspan(samples_from, used - samples_from));
    const auto bytes = std::as_bytes(buffer.first(std::exchange(used, 0)));
    samples_from = 0;
    return write_all(fd, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  std::size_t left = sample_count;
  while (left > 0) {
    if (used == buffer.size()) {
      if (auto ec = flush()) return ec;
    }
    const auto out = buffer.subspan(used, std::min(buffer.size() - used, left));
    const std::size_t n = std::min(fill(out), out.size());
    if (n == 0) {
      // A source that runs dry would leave a header that promises more.
      if (auto ec = flush()) return ec;
      return std::make_error_code(std::errc::invalid_argument);
    }
    used += n;
    left -= n;
  }
  return flush();
}

}  // namespace

const std::error_category& wav_error_category() noexcept {
  static const WavErrorCategory category;
  return category;
}

std::error_code make_error_code(WavError e) noexcept {
  return {static_cast<int>(e), wav_error_category()};
}

std::error_code wav_fits(std::uint64_t sample_count, std::uint32_t sample_rate) noexcept {
  if (sample_count > kWavMaxSamples) return WavError::TooManySamples;
  if (sample_rate > kWavMaxSampleRate) return WavError::SampleRateTooHigh;
  return {};
}

std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint32_t sample_count,
                                                     std::uint32_t sample_rate) noexcept {
  const std::uint32_t data_bytes = 2 * sample_count;
  std::array<std::uint8_t, kWavHeaderBytes> h{};
  std::uint8_t* p = h.data();
  const auto tag = [](std::uint8_t* out, const char(&text)[5]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
  };
  tag(p + 0, "RIFF");
  put_u32(p + 4, 36 + data_bytes);
  tag(p + 8, "WAVE");
  tag(p + 12, "fmt ");
  put_u32(p + 16, 16);  // fmt chunk size
  put_u16(p + 20, 1);   // integer PCM
  put_u16(p + 22, 1);   // mono
  put_u32(p + 24, sample_rate);
  put_u32(p + 28, 2 * sample_rate);  // byte rate
  put_u16(p + 32, 2);                // block align
  put_u16(p + 34, 16);               // bits per sample
  tag(p + 36, "data");
  put_u32(p + 40, data_bytes);
  return h;
}

WavWriteBuffer::WavWriteBuffer()
    : samples_(std::make_unique_for_overwrite<std::int16_t[]>(kWavWriteSamples)) {}

std::error_code write_wav(const std::filesystem::path& path, std::uint64_t sample_count,
                          std::uint32_t sample_rate, const SampleFill& fill,
                          WavWriteBuffer& buffer) {
  if (auto ec = wav_fits(sample_count, sample_rate)) return ec;
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  const std::error_code ec =
      write_body(fd, buffer.samples(), static_cast<std::uint32_t>(sample_count), sample_rate, fill);
  // The close result is not examined and nothing is synced: the data is the
  // kernel's once write returned.
  ::close(fd);
  return ec;
}

std::error_code write_wav(const std::filesystem::path& path, std::uint64_t sample_count,
                          std::uint32_t sample_rate, const SampleRuns& next_run) {
  if (auto ec = wav_fits(sample_count, sample_rate)) return ec;
  // Allocated before the file exists, so running out of memory leaves no file.
  WavWriteBuffer buffer;
  std::span<const std::int16_t> run;
  return write_wav(
      path, sample_count, sample_rate,
      [&](std::span<std::int16_t> out) -> std::size_t {
        if (run.empty()) run = next_run();
        const std::size_t n = std::min(run.size(), out.size());
        std::copy_n(run.begin(), n, out.begin());
        run = run.subspan(n);
        return n;
      },
      buffer);
}

std::error_code write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                          std::uint32_t sample_rate) {
  return write_wav(path, samples.size(), sample_rate,
                   [&samples] { return std::exchange(samples, {}); });
}

}  // namespace dirudo
