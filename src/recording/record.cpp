// Listener::record: the permission gates, the meeting checks and both
// capture starts under the recording lock, then the recording writer.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/permissions.hpp"
#include "core/recorder.hpp"
#include "recording/capture_stream.hpp"
#include "recording/file_names.hpp"
#include "recording/mic_capture.hpp"
#include "recording/recording_writer.hpp"
#include "recording/system_audio_capture.hpp"

namespace dirudo {

namespace {

constexpr const char* kScreenRecordingRequiredText =
    "Screen Recording access required — call request_permissions() to open System Settings, "
    "grant access, then restart the listener";
constexpr const char* kMicrophoneDeniedText =
    "Microphone access denied — grant permission in System Settings > Privacy > Microphone";

PermissionState request_microphone_access(platform::Platform& platform) {
  const auto answer = platform.permissions().request_microphone_access();
  if (!answer) return PermissionState::NotRequested;
  return *answer ? PermissionState::Granted : PermissionState::Denied;
}

// True when recording may go on; otherwise the refusal has been reported.
bool pass_permission_gates(Listener& listener) {
  auto& platform = listener.platform();
  if (!screen_recording_granted(platform)) {
    listener.emit(Event::permission_status(Permission::ScreenCapture, PermissionState::Denied));
    listener.emit(Event::error(kScreenRecordingRequiredText));
    return false;
  }
  PermissionState mic = microphone_status(platform);
  if (mic == PermissionState::Granted) return true;
  if (mic == PermissionState::NotRequested) mic = request_microphone_access(platform);
  listener.emit(Event::permission_status(Permission::Microphone, mic));
  if (mic == PermissionState::Granted) return true;
  listener.emit(Event::error(kMicrophoneDeniedText));
  return false;
}

}  // namespace

void Listener::record() {
  if (!pass_permission_gates(*this)) return;
  const ListenerConfig config = this->config();

  std::optional<ListenerError> refused;
  // A tap that ran while the microphone failed; stopped after the Error.
  std::optional<CaptureStream> tap_to_stop;
  std::optional<RecordingJob> job;
  // Taken with the recording, before RecordingStarted goes out, so a host that
  // waits for the writers never sees a started recording without one.
  std::optional<RecordingMeter::WriterTicket> writer_ticket;
  {
    auto recording = recording_.lock();
    if (!recording->meeting_active || recording->active) return;
    std::string app = recording->current_app;

    // Refused before anything starts: nothing would ever reach the self track.
    refused = check_recording_rate(config.sample_rate, config.chunk_ms);
    if (!refused) {
      CaptureStart tap = start_system_audio_tap(*platform_, config.sample_rate);
      if (auto* error = std::get_if<ListenerError>(&tap)) {
        refused = std::move(*error);
      } else {
        CaptureStart mic = start_mic_capture(*platform_, config.sample_rate, config.chunk_ms);
        if (auto* mic_error = std::get_if<ListenerError>(&mic)) {
          refused = std::move(*mic_error);
          tap_to_stop = std::move(std::get<CaptureStream>(tap));
        } else {
          auto& others = std::get<CaptureStream>(tap);
          auto& self = std::get<CaptureStream>(mic);
          const std::int64_t seconds = std::max<std::int64_t>(platform_->time().unix_seconds(), 0);
          job = RecordingJob{std::move(others.chunks), std::move(self.chunks), std::move(app),
                             reserve_recording_paths(config.output_dir, seconds),
                             shared_from_this(), config.sample_rate};
          recording->active = ActiveRecording{std::move(others.stop), std::move(self.stop)};
          writer_ticket.emplace(meter_);
        }
      }
    }
  }

  if (refused) {
    emit(Event::error(refused->text()));
    if (tap_to_stop) {
      tap_to_stop->stop();
      tap_to_stop.reset();
    }
    return;
  }
  emit(Event::recording_started(job->app));
  start_recording_writer(std::move(*job), std::move(*writer_ticket));
}

}  // namespace dirudo
