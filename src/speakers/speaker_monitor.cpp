#include "speakers/speaker_monitor.hpp"

#include <chrono>
#include <utility>

#include "detection/monitor.hpp"
#include "support/spawn.hpp"

namespace dirudo {

namespace {
constexpr support::Duration kPassPeriod = std::chrono::milliseconds(100);
}  // namespace

support::StopHandle start_speaker_monitor(std::string app, std::uint32_t pid, std::string event_app,
                                          std::shared_ptr<MeetingMonitor> monitor) {
  auto [handle, receiver] = support::make_stop_channel();
  // Judging who speaks arrives with the participant scan and the window image
  // analysis; until then the thread keeps the meeting's pace and ends when
  // told to.
  support::spawn_detached([receiver = std::move(receiver), monitor = std::move(monitor)]() mutable {
    while (!receiver.wait(monitor->platform().clock(), kPassPeriod)) {
    }
  });
  (void)app;
  (void)pid;
  (void)event_app;
  return std::move(handle);
}

}  // namespace dirudo
