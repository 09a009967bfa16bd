// What dirudo-listen has seen so far, for deciding when to exit, how, and
// whether to show the recording status line. Events arrive on the
// library's threads; the main loop reads; one small lock serves both.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "core/event.hpp"
#include "support/clock.hpp"

namespace dirudo::listen {

struct RecordingInProgress {
  std::string app;
  support::Duration started_at{0};  // on the desktop's clock
};

class SessionState {
 public:
  // `now` is the desktop clock's time at delivery.
  void observe(const Event& event, support::Duration now);

  // The condition of --exit-when-ready: the first recording is ready and its
  // meeting's end delivered, or the first meeting ended without one (never
  // started, or given up on: its writer is gone without a RecordingReady).
  bool first_meeting_done(std::uint32_t writers_running) const;

  // Some recording's files could not be written.
  bool write_failed() const;

  // The recording whose captures are running, if any.
  std::optional<RecordingInProgress> capturing() const;

 private:
  mutable std::mutex mutex_;
  bool recording_this_meeting_ = false;
  bool recorded_meeting_ended_ = false;
  bool meeting_ended_unrecorded_ = false;
  bool ready_ = false;
  bool write_failed_ = false;
  std::optional<RecordingInProgress> capturing_;
};

}  // namespace dirudo::listen
