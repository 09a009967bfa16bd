// The elements whose rectangles scans asked for lately, for the reads that
// take several rectangles in one trip (atspi_extents_batch.hpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// The elements whose rectangles were asked for lately, by key.
class ExtentsAskers {
 public:
  using Clock = std::chrono::steady_clock;
  // An element not asked for this long is no longer read along.
  static constexpr std::chrono::milliseconds kForgetAfter{1000};
  // At most this many companions go with one read.
  static constexpr std::size_t kMostCompanions = 32;

  struct Asked {
    AxElementRef element;
    std::string key;
    std::string app;
    bool window_relative = false;
    Clock::time_point at;
  };

  void note(Asked asked);
  // The elements of `app` asked for in the same coordinates, other than
  // `except`, for which `wanted(key)` holds, most recently asked first.
  std::vector<AxElementRef> companions(const std::string& app, bool window_relative,
                                       const std::string& except, Clock::time_point now,
                                       const std::function<bool(const std::string&)>& wanted);
  std::size_t size() const;

 private:
  // Takes out what was not asked for within kForgetAfter (mutex_ held); the
  // caller lets it go once the lock is released.
  std::vector<Asked> take_forgotten(Clock::time_point now);

  mutable std::mutex mutex_;
  std::map<std::string, Asked> asked_;
};

}  // namespace dirudo::platform::linux_backend
