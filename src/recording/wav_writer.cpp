#include "recording/wav_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <memory>
#include <string>
#include <utility>

namespace dirudo {

namespace {

// Where samples must be encoded: large enough that a one-hour track takes a
// few thousand write calls.
constexpr std::size_t kWriteBufferBytes = 64 * 1024;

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

// Where the machine already keeps samples little-endian, their bytes are the
// file's bytes and go out as they lie.
std::error_code write_samples_as_they_lie(int fd, std::span<const std::int16_t> run) {
  return write_all(fd, reinterpret_cast<const std::uint8_t*>(run.data()), run.size_bytes());
}

// Elsewhere each sample is encoded little-endian into `buffer`, flushed
// whenever it is full.
class EncodingWriter {
 public:
  EncodingWriter(int fd, std::uint8_t* buffer) : fd_(fd), buffer_(buffer) {}

  std::error_code add(std::span<const std::int16_t> run) {
    while (!run.empty()) {
      const std::size_t n = std::min(run.size(), (kWriteBufferBytes - used_) / 2);
      std::uint8_t* out = buffer_ + used_;
      for (std::size_t i = 0; i < n; ++i) put_u16(out + 2 * i, static_cast<std::uint16_t>(run[i]));
      used_ += 2 * n;
      run = run.subspan(n);
      if (used_ + 2 > kWriteBufferBytes) {
        if (auto ec = flush()) return ec;
      }
    }
    return {};
  }

  std::error_code flush() {
    const std::size_t used = std::exchange(used_, 0);
    return write_all(fd_, buffer_, used);
  }

 private:
  int fd_;
  std::uint8_t* buffer_;
  std::size_t used_ = 0;
};

constexpr bool kSamplesLieLittleEndian = std::endian::native == std::endian::little;

// The header, then the runs until `sample_count` samples are out.
std::error_code write_body(int fd, std::uint8_t* buffer, std::uint32_t sample_count,
                           std::uint32_t sample_rate, const SampleRuns& next_run) {
  const auto header = wav_header(sample_count, sample_rate);
  if (auto ec = write_all(fd, header.data(), header.size())) return ec;
  EncodingWriter encoder(fd, buffer);
  std::size_t left = sample_count;
  while (left > 0) {
    std::span<const std::int16_t> run = next_run();
    // A source that runs dry would leave a header that promises more.
    if (run.empty()) return std::make_error_code(std::errc::invalid_argument);
    run = run.first(std::min(run.size(), left));
    left -= run.size();
    if constexpr (kSamplesLieLittleEndian) {
      if (auto ec = write_samples_as_they_lie(fd, run)) return ec;
    } else {
      if (auto ec = encoder.add(run)) return ec;
    }
  }
  if constexpr (kSamplesLieLittleEndian) return {};
  return encoder.flush();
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

std::error_code write_wav(const std::filesystem::path& path, std::uint64_t sample_count,
                          std::uint32_t sample_rate, const SampleRuns& next_run) {
  if (auto ec = wav_fits(sample_count, sample_rate)) return ec;
  // Allocated before the file exists, so running out of memory leaves no file.
  const auto buffer = kSamplesLieLittleEndian
                          ? nullptr
                          : std::make_unique_for_overwrite<std::uint8_t[]>(kWriteBufferBytes);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return last_error();
  const std::error_code ec =
      write_body(fd, buffer.get(), static_cast<std::uint32_t>(sample_count), sample_rate, next_run);
  // The close result is not examined and nothing is synced: the data is the
  // kernel's once write returned.
  ::close(fd);
  return ec;
}

std::error_code write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                          std::uint32_t sample_rate) {
  return write_wav(path, samples.size(), sample_rate,
                   [&samples] { return std::exchange(samples, {}); });
}

}  // namespace dirudo
