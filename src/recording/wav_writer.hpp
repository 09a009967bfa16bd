// Stores one finished track as a 16-bit mono PCM WAV file. The track's length
// is known up front, so the file is written in one forward pass, header
// first, never patched afterwards.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <system_error>
#include <type_traits>

namespace dirudo {

inline constexpr std::size_t kWavHeaderBytes = 44;
// The RIFF size (36 + 2n) must stay below 2^32.
inline constexpr std::uint64_t kWavMaxSamples = 2'147'483'629;
// The byte rate (2 × rate) must fit in 32 bits.
inline constexpr std::uint64_t kWavMaxSampleRate = 0x7fff'ffff;

// Refusals for tracks the 32-bit size fields cannot describe; they are raised
// before anything is opened, so no file ever carries a header that lies.
enum class WavError {
  TooManySamples = 1,
  SampleRateTooHigh,
};

}  // namespace dirudo

template <>
struct std::is_error_code_enum<dirudo::WavError> : std::true_type {};

namespace dirudo {

const std::error_category& wav_error_category() noexcept;
std::error_code make_error_code(WavError e) noexcept;

// Whether a track of `sample_count` samples at `sample_rate` fits the format;
// an empty error code when it does.
std::error_code wav_fits(std::uint64_t sample_count, std::uint32_t sample_rate) noexcept;

// The 44 header bytes for a track that fits.
std::array<std::uint8_t, kWavHeaderBytes> wav_header(std::uint32_t sample_count,
                                                     std::uint32_t sample_rate) noexcept;

// Creates or truncates `path` (mode 0666 less the umask) and writes the
// header and the samples, little-endian. Returns an empty error code on
// success, a WavError for a track that does not fit (nothing opened), or the
// error of the first open or write that failed. A file that fails part-way
// stays on disk as far as it got.
std::error_code write_wav(const std::filesystem::path& path, std::span<const std::int16_t> samples,
                          std::uint32_t sample_rate);

// Gives a track's samples in order, one run per call, so that a track kept
// in blocks, or made block by block, is written without being gathered.
using SampleRuns = std::function<std::span<const std::int16_t>()>;

// The same for a track of `sample_count` samples handed out by `next_run`,
// which is called until that many have come; a run that goes past the count
// is cut, and an empty run before it fails the write (invalid_argument).
std::error_code write_wav(const std::filesystem::path& path, std::uint64_t sample_count,
                          std::uint32_t sample_rate, const SampleRuns& next_run);

// Samples per write call, the header's 44 bytes counted as 22: 1 MiB calls,
// so that an hour takes a few hundred.
inline constexpr std::size_t kWavWriteSamples = std::size_t{512} * 1024;

// Where the file's bytes are gathered before each write call. One is kept
// for several files: the kernel copies fastest from memory it has copied
// from before, and a fresh buffer per file would fault in its pages again.
class WavWriteBuffer {
 public:
  WavWriteBuffer();
  std::span<std::int16_t> samples() { return {samples_.get(), kWavWriteSamples}; }

 private:
  std::unique_ptr<std::int16_t[]> samples_;
};

// Puts the track's next samples at the start of `out` and says how many (at
// most out.size()); 0 when it has none left.
using SampleFill = std::function<std::size_t(std::span<std::int16_t> out)>;

// The same for a track of `sample_count` samples that `fill` makes straight
// into `buffer`, never asked for more than the count; a fill of 0 before it
// fails the write (invalid_argument) once what came before is written.
std::error_code write_wav(const std::filesystem::path& path, std::uint64_t sample_count,
                          std::uint32_t sample_rate, const SampleFill& fill,
                          WavWriteBuffer& buffer);

}  // namespace dirudo
