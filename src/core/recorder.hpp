// The Listener: configuration, handlers, meeting and recording state, and
// the running meeting monitor. Hosts hold it through the Python class or the
// C handle; the monitor's forwarding hook and recording writers hold it too.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/dispatch.hpp"
#include "core/event.hpp"
#include "core/listener_error.hpp"
#include "core/recording_meter.hpp"
#include "detection/monitor.hpp"
#include "platform/platform.hpp"
#include "support/breakable_lock.hpp"

namespace dirudo {

struct ListenerConfig {
  std::filesystem::path output_dir;
  std::uint32_t sample_rate = 16000;
  std::uint32_t chunk_ms = 200;  // never changed by any operation
};

// A one-shot action that ends one capture.
using CaptureStop = std::function<void()>;

struct ActiveRecording {
  CaptureStop system_audio;
  CaptureStop microphone;
};

struct RecordingSlot {
  std::optional<ActiveRecording> active;
  std::string current_app;
  bool meeting_active = false;
};

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Uses the backend chosen for this process.
  static std::shared_ptr<Listener> create();
  static std::shared_ptr<Listener> create(std::shared_ptr<platform::Platform> platform);
  ~Listener();

  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  void set_sample_rate(std::uint32_t hz);
  void set_output_dir(std::filesystem::path path);
  void on(Handler handler);
  void auto_record();
  void record();
  void request_permissions();
  std::optional<ListenerError> start();
  void stop();

  void emit(const Event& event) const;

  ListenerConfig config();
  bool auto_record_enabled() const { return auto_record_.load(); }
  platform::Platform& platform() { return *platform_; }
  // Shared with the recording writers, which may outlive this object.
  const std::shared_ptr<RecordingMeter>& recording_meter() const { return meter_; }

  // The forwarding hook's work: turns one monitor report into events and
  // keeps the meeting state.
  void forward(MonitorEvent event);

 private:
  friend struct ListenerTestAccess;

  explicit Listener(std::shared_ptr<platform::Platform> platform);

  // Runs the stop actions of the active recording, if any, system audio
  // first. Called with the recording lock held.
  static void empty_active_recording(RecordingSlot& slot);

  std::shared_ptr<platform::Platform> platform_;
  support::Guarded<ListenerConfig> config_;
  HandlerList handlers_;
  support::Guarded<RecordingSlot> recording_;
  support::Guarded<std::shared_ptr<MeetingMonitor>> monitor_;
  std::atomic<bool> auto_record_{false};
  std::shared_ptr<RecordingMeter> meter_ = std::make_shared<RecordingMeter>();
};

}  // namespace dirudo
