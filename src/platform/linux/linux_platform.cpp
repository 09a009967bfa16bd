/*
 * Builds the Linux backend as one object that owns a part for each service and hands out
 * references to them. The audio parts and the permissions work on the one connection taken from
 * the mirror, while permissions and accessibility call back into the windows part. The references
 * stay good only as long as the platform object lives. Besides passing calls on, it gathers the
 * reasons why services are lacking into a list for the user.
 */
#include "platform/linux/linux_platform.hpp"

#include <chrono>

#include "platform/linux/accessibility/accessibility_service.hpp"
#include "platform/linux/audio/audio_mirror.hpp"
#include "platform/linux/audio/audio_processes.hpp"
#include "platform/linux/audio/mic_capture.hpp"
#include "platform/linux/audio/output_capture.hpp"
#include "platform/linux/permissions.hpp"
#include "platform/linux/audio/server_presence.hpp"
#include "platform/linux/windows/desktop_windows.hpp"
#include "platform/linux/windows/window_sources.hpp"

namespace dirudo::platform::linux_backend {

namespace {

class RealTime final : public Time {
 public:
  support::Clock& clock() override { return clock_; }
  // Wall-clock time in whole seconds, so it can jump when the system's clock is set.
  std::int64_t unix_seconds() override {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }

 private:
  support::Clock clock_{1.0};
};

class LinuxPlatform final : public Platform {
 public:
  // Members are built in the order they are declared, not the order written here. The mirror is
  // therefore moved from only after its last use: giving it away earlier would leave the captures
  // calling connection() on a null pointer.
  explicit LinuxPlatform(std::shared_ptr<AudioMirror> mirror)
      : connection_(mirror->connection()),
        windows_(make_window_sources(SessionEnvironment::of_this_process())),
        permissions_(mirror->connection(), read_sandbox_audio(),
                     [this] { return windows_.screen_recording_possible(); },
                     [this] { windows_.allow_asking_for_images(); }),
        system_audio_(mirror->connection()),
        microphone_(mirror->connection()),
        audio_processes_(std::move(mirror)),
        accessibility_(windows_.places_frames()
                           ? FramePlacer([this](std::int32_t pid, std::string_view frame) {
                               // Whether frames can be placed is asked once, here; without that
                               // ability accessibility gets an empty function for as long as the
                               // platform lives.
                               return windows_.place_frame(pid, frame);
                             })
                           : FramePlacer()) {}

  const char* backend_name() const override { return "linux"; }
  AudioProcesses& audio_processes() override { return audio_processes_; }
  Windows& windows() override { return windows_; }
  Accessibility& accessibility() override { return accessibility_; }
  Permissions& permissions() override { return permissions_; }
  SystemAudio& system_audio() override { return system_audio_; }
  Microphone& microphone() override { return microphone_; }
  Time& time() override { return time_; }

  // Checks the services one after another, so one that is lacking does not hide the next; an empty
  // list means none reported a reason. The wait for the sound server starts the connection if need
  // be and can hold the caller for about kServerWait, 1000 ms.
  std::vector<std::string> missing_services() override {
    std::vector<std::string> missing;
    // No server answering is known at the first failed attempt; a server that
    // answers is ready in milliseconds.
    const ServerInfo server = wait_for_server(
        *connection_, kServerWait, [](const ServerInfo&) { return true; },
        [](const ServerInfo& info) { return info.failed_attempts > 0; });
    if (!server.ready) {
      missing.push_back(std::string("audio processes and recording: ") + kNoSoundServerText);
    }
    if (auto reason = windows_.unavailable_reason(); !reason.empty()) {
      missing.push_back("windows, their titles and speakers: " + reason);
    }
    if (auto reason = windows_.images_unavailable_reason(); !reason.empty()) {
      missing.push_back("speakers: " + reason);
    }
    if (auto reason = accessibility_.settled_unavailable_reason(); !reason.empty()) {
      missing.push_back("participants' names: " + reason);
    }
    return missing;
  }

  std::string speakers_unjudged_reason(std::int32_t pid) override {
    return windows_.images_unavailable_reason(pid);
  }

 private:
  const std::shared_ptr<PulseConnection> connection_;
  RealTime time_;
  // Declared before the permissions and accessibility parts, whose callbacks reach it through
  // this: it is built before them and destroyed after them.
  DesktopWindows windows_;
  LinuxPermissions permissions_;
  OutputCapture system_audio_;
  MicCapture microphone_;
  LinuxAudioProcesses audio_processes_;
  LinuxAccessibility accessibility_;
};

}  // namespace

std::shared_ptr<Platform> make_linux_platform() {
  return make_linux_platform(AudioMirror::process_mirror());
}

std::shared_ptr<Platform> make_linux_platform(std::shared_ptr<AudioMirror> mirror) {
  return std::make_shared<LinuxPlatform>(std::move(mirror));
}

}  // namespace dirudo::platform::linux_backend
