#include "session_state.hpp"

#include "recording/recording_writer.hpp"

namespace dirudo::listen {

void SessionState::observe(const Event& event, support::Duration now) {
  std::lock_guard lock(mutex_);
  switch (event.kind) {
    case EventKind::MeetingDetected:
      recording_this_meeting_ = false;
      break;
    case EventKind::RecordingStarted:
      recording_this_meeting_ = true;
      capturing_ = RecordingInProgress{event.app, now};
      break;
    case EventKind::RecordingEnded:
      capturing_.reset();
      break;
    case EventKind::RecordingReady:
      ready_ = true;
      break;
    case EventKind::MeetingEnded:
      // The captures have stopped by now; only the files may be pending.
      capturing_.reset();
      if (recording_this_meeting_) {
        recorded_meeting_ended_ = true;
      } else {
        meeting_ended_unrecorded_ = true;
      }
      break;
    case EventKind::Error:
      if (event.message == kWriteFailedText) write_failed_ = true;
      break;
    default:
      break;
  }
}

bool SessionState::first_meeting_done(std::uint32_t writers_running) const {
  std::lock_guard lock(mutex_);
  // A recording ends only with its meeting (or a stop, which ends the run
  // anyway), but its files may be ready before the meeting's end has been
  // delivered on the monitor's thread: the run waits for both, so that no
  // event is lost at exit.
  return meeting_ended_unrecorded_ ||
         (recorded_meeting_ended_ && (ready_ || writers_running == 0));
}

bool SessionState::write_failed() const {
  std::lock_guard lock(mutex_);
  return write_failed_;
}

std::optional<RecordingInProgress> SessionState::capturing() const {
  std::lock_guard lock(mutex_);
  return capturing_;
}

}  // namespace dirudo::listen
