#include "support/clock.hpp"

#include <cmath>
#include <stdexcept>
#include <thread>

namespace dirudo::support {

namespace {
void check_scale(double scale) {
  if (!(scale > 0.0) || !std::isfinite(scale)) {
    throw std::invalid_argument("clock scale must be a positive finite number");
  }
}
}  // namespace

Clock::Clock(double scale) : scale_(scale), real_anchor_(std::chrono::steady_clock::now()) {
  check_scale(scale);
}

double Clock::scale() const {
  std::lock_guard lock(mutex_);
  return scale_;
}

void Clock::set_scale(double scale) {
  check_scale(scale);
  std::lock_guard lock(mutex_);
  // Re-anchor so that now() stays continuous across the change.
  const auto real_now = std::chrono::steady_clock::now();
  logical_anchor_ += std::chrono::duration_cast<Duration>((real_now - real_anchor_) / scale_);
  real_anchor_ = real_now;
  scale_ = scale;
}

Duration Clock::now() const {
  std::lock_guard lock(mutex_);
  const auto real_elapsed = std::chrono::steady_clock::now() - real_anchor_;
  return logical_anchor_ + std::chrono::duration_cast<Duration>(real_elapsed / scale_);
}

RealDuration Clock::to_real(Duration d) const {
  const double s = scale();
  return std::chrono::duration_cast<RealDuration>(std::chrono::duration<double, std::nano>(
      static_cast<double>(d.count()) * s));
}

void Clock::sleep_for(Duration d) const { std::this_thread::sleep_for(to_real(d)); }

}  // namespace dirudo::support
