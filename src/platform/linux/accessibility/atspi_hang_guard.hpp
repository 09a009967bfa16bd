// Keeps a hung app from stalling every pass of the speaker monitor. A call
// that runs into its timeout marks its app (a bus name) hung; further calls
// to that app are refused without contacting it until a cool-off passes,
// which doubles with every timeout in a row (1 s up to 16 s) and resets on
// the first call that gets an answer. So a hung app costs one timeout per
// cool-off, not one per call.
#pragma once

#include <chrono>
#include <map>
#include <string>

namespace dirudo::platform::linux_backend {

class AtspiHangGuard {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kFirstCoolOff{1000};
  static constexpr std::chrono::milliseconds kLongestCoolOff{16000};

  // Whether a call to `app` may go out at `now`.
  bool allows(const std::string& app, Clock::time_point now) const;
  void answered(const std::string& app);
  void timed_out(const std::string& app, Clock::time_point now);

 private:
  struct Hung {
    Clock::time_point refuse_until;
    std::chrono::milliseconds cool_off;
  };
  std::map<std::string, Hung> hung_;
};

}  // namespace dirudo::platform::linux_backend
