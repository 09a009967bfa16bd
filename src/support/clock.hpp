// The one clock every wait and sleep of the system goes through. Durations
// handed to it are in the system's own time ("2 s start delay"); a scale
// below 1 makes them pass faster in real time, which is how scripted
// desktops and tests run hours of meeting logic in seconds.
#pragma once

#include <chrono>
#include <mutex>

namespace dirudo::support {

using Duration = std::chrono::nanoseconds;
using RealDuration = std::chrono::steady_clock::duration;

class Clock {
 public:
  // scale: real seconds per system second; must be positive and finite.
  explicit Clock(double scale = 1.0);

  double scale() const;
  void set_scale(double scale);

  // Monotonic system time since this clock was made.
  Duration now() const;
  // How long `d` of system time lasts in real time.
  RealDuration to_real(Duration d) const;
  void sleep_for(Duration d) const;

 private:
  mutable std::mutex mutex_;
  double scale_;
  // now() = logical_anchor_ + (real now - real_anchor_) / scale_
  std::chrono::steady_clock::time_point real_anchor_;
  Duration logical_anchor_{0};
};

}  // namespace dirudo::support
