// The services of the linux backend that are not built yet. Each fails the
// way the seam allows for a machine that cannot do the thing: no window
// list, no accessible element, permissions unknown, no system-audio tap and
// no microphone engine. Each is replaced by its real implementation in a
// file of its own.
#pragma once

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

class StubWindows final : public Windows {
 public:
  std::optional<std::vector<RawWindow>> copy_window_list(WindowListOption option) override;
  std::unique_ptr<WindowImage> capture_window_image(std::int32_t number) override;
};

class StubAccessibility final : public Accessibility {
 public:
  AxElementRef application_element(std::int32_t pid) override;
  void set_enhanced_user_interface(const AxElementRef& app) override;
  Field<std::string> copy_string_attribute(const AxElementRef& element,
                                           const std::string& attribute) override;
  std::vector<AxElementRef> copy_children(const AxElementRef& element) override;
  std::optional<AxPoint> copy_position(const AxElementRef& element) override;
  std::optional<AxSize> copy_size(const AxElementRef& element) override;
};

class StubPermissions final : public Permissions {
 public:
  bool screen_recording_granted() override;
  std::optional<std::uint64_t> microphone_authorization() override;
  void request_screen_recording() override;
  std::optional<bool> request_microphone_access() override;
};

class StubSystemAudio final : public SystemAudio {
 public:
  std::array<char, 64> read_os_version() override;
  StatusResult<AudioId> create_process_tap(const TapDescription& description) override;
  std::optional<std::string> read_tap_uid(AudioId tap) override;
  std::optional<StreamFormat> read_tap_format(AudioId tap) override;
  StatusResult<AudioId> create_aggregate_device(
      const AggregateDeviceDescription& description) override;
  std::optional<std::uint32_t> read_device_alive(AudioId device) override;
  std::unique_ptr<AudioConverter> create_converter(const StreamFormat& from,
                                                   const StreamFormat& to) override;
  StatusResult<AudioId> create_io_proc(AudioId device, IoProc proc) override;
  std::int32_t start_device(AudioId device, AudioId io_proc) override;
  void stop_device(AudioId device, AudioId io_proc) override;
  void destroy_io_proc(AudioId device, AudioId io_proc) override;
  void destroy_aggregate_device(AudioId device) override;
  void destroy_process_tap(AudioId tap) override;
};

class StubMicrophone final : public Microphone {
 public:
  MicOpenResult open_engine() override;
  bool block_support_available() override;
};

}  // namespace dirudo::platform::linux_backend
