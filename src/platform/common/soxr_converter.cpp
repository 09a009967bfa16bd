#include "platform/common/soxr_converter.hpp"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace dirudo::platform {

namespace {

// Room for a typical cycle up front, so steady running does not allocate.
constexpr std::size_t kInitialFrames = 8192;

bool is_float32(const StreamFormat& f) {
  return (f.format_flags & kFormatFlagIsFloat) != 0 && f.bits_per_channel == 32;
}
bool is_int16(const StreamFormat& f) {
  return (f.format_flags & kFormatFlagIsFloat) == 0 &&
         (f.format_flags & kFormatFlagIsSignedInteger) != 0 && f.bits_per_channel == 16;
}
bool usable_rate(double rate) { return std::isfinite(rate) && rate > 0; }

class SoxrConverter final : public AudioConverter {
 public:
  SoxrConverter(soxr_t soxr, bool float_input, std::uint32_t channels, std::uint32_t bytes_per_frame)
      : soxr_(soxr), float_input_(float_input), channels_(channels), bytes_per_frame_(bytes_per_frame) {
    mono_.reserve(kInitialFrames);
    out_.reserve(kInitialFrames);
  }
  ~SoxrConverter() override { soxr_delete(soxr_); }
  SoxrConverter(const SoxrConverter&) = delete;
  SoxrConverter& operator=(const SoxrConverter&) = delete;

  std::int32_t fill(const ConverterInputProc& input, std::span<std::int16_t> out,
                    std::uint32_t& frames_produced) override {
    frames_produced = 0;
    std::size_t room = out.size();
    for (;;) {
      const ConverterInput in = input();
      if (in.packets == 0 || in.data == nullptr) break;
      const std::uint32_t frames = std::min(in.packets, in.byte_size / bytes_per_frame_);
      downmix(in.data, frames);
      // soxr takes only as much input as the output room allows; what does
      // not fit is this cycle's loss.
      std::size_t offered = 0;
      while (offered < frames && room > 0) {
        out_.resize(room);
        std::size_t consumed = 0, produced = 0;
        if (soxr_process(soxr_, mono_.data() + offered, frames - offered, &consumed, out_.data(),
                         room, &produced) != nullptr) {
          return 1;
        }
        store(out.subspan(frames_produced, produced));
        frames_produced += static_cast<std::uint32_t>(produced);
        room -= produced;
        offered += consumed;
        if (consumed == 0 && produced == 0) break;
      }
    }
    return 0;
  }

 private:
  void downmix(const void* data, std::uint32_t frames) {
    mono_.resize(frames);
    if (float_input_ && channels_ == 1) {
      // Already what soxr takes (the Linux output's track): a plain copy,
      // where the loop below cost half of a whole conversion.
      std::memcpy(mono_.data(), data, std::size_t{frames} * sizeof(float));
      return;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    const float divisor = static_cast<float>(channels_);
    for (std::uint32_t i = 0; i < frames; ++i) {
      float sum = 0;
      for (std::uint32_t c = 0; c < channels_; ++c) {
        const unsigned char* at = bytes + static_cast<std::size_t>(i) * bytes_per_frame_;
        if (float_input_) {
          float v;
          std::memcpy(&v, at + 4 * c, sizeof v);  // the buffer need not be aligned
          sum += v;
        } else {
          std::int16_t v;
          std::memcpy(&v, at + 2 * c, sizeof v);
          sum += static_cast<float>(v) / 32768.0f;
        }
      }
      mono_[i] = sum / divisor;
    }
  }

  void store(std::span<std::int16_t> dest) const {
    for (std::size_t i = 0; i < dest.size(); ++i) {
      const float v = std::clamp(out_[i], -1.0f, 1.0f) * 32767.0f;
      dest[i] = static_cast<std::int16_t>(std::lrint(std::isnan(v) ? 0.0f : v));
    }
  }

  soxr_t soxr_;
  bool float_input_;
  std::uint32_t channels_;
  std::uint32_t bytes_per_frame_;
  std::vector<float> mono_;
  std::vector<float> out_;
};

}  // namespace

std::unique_ptr<AudioConverter> make_soxr_converter(const StreamFormat& from, const StreamFormat& to) {
  if (from.format_id != kFormatLinearPcm || to.format_id != kFormatLinearPcm) return nullptr;
  if (!usable_rate(from.sample_rate) || !usable_rate(to.sample_rate)) return nullptr;
  if (!is_float32(from) && !is_int16(from)) return nullptr;
  if (from.channels_per_frame == 0 ||
      from.bytes_per_frame != from.channels_per_frame * (from.bits_per_channel / 8)) {
    return nullptr;
  }
  if (!is_int16(to) || to.channels_per_frame != 1 || to.bytes_per_frame != 2) return nullptr;

  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
  // One thread: the converter runs inside the IO cycle, never beside it.
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  soxr_t soxr = soxr_create(from.sample_rate, to.sample_rate, 1, &error, &io, &quality, &runtime);
  if (error != nullptr || soxr == nullptr) {
    if (soxr != nullptr) soxr_delete(soxr);
    return nullptr;
  }
  return std::make_unique<SoxrConverter>(soxr, is_float32(from), from.channels_per_frame,
                                         from.bytes_per_frame);
}

}  // namespace dirudo::platform
