#include "platform/linux/stub_services.hpp"

namespace dirudo::platform::linux_backend {

namespace {
// Any non-zero status is a failure to the callers.
constexpr std::int32_t kUnsupported = -1;
}  // namespace

std::optional<std::vector<RawWindow>> StubWindows::copy_window_list(WindowListOption) {
  return std::nullopt;
}
std::unique_ptr<WindowImage> StubWindows::capture_window_image(std::int32_t) { return nullptr; }

AxElementRef StubAccessibility::application_element(std::int32_t) { return nullptr; }
void StubAccessibility::set_enhanced_user_interface(const AxElementRef&) {}
Field<std::string> StubAccessibility::copy_string_attribute(const AxElementRef&,
                                                            const std::string&) {
  return Field<std::string>::missing();
}
std::vector<AxElementRef> StubAccessibility::copy_children(const AxElementRef&) { return {}; }
std::optional<AxPoint> StubAccessibility::copy_position(const AxElementRef&) {
  return std::nullopt;
}
std::optional<AxSize> StubAccessibility::copy_size(const AxElementRef&) { return std::nullopt; }

bool StubPermissions::screen_recording_granted() { return false; }
std::optional<std::uint64_t> StubPermissions::microphone_authorization() { return std::nullopt; }
void StubPermissions::request_screen_recording() {}
std::optional<bool> StubPermissions::request_microphone_access() { return std::nullopt; }

// A zero version fails the version gate before any tap is made.
std::array<char, 64> StubSystemAudio::read_os_version() { return {}; }
StatusResult<AudioId> StubSystemAudio::create_process_tap(const TapDescription&) {
  return {kUnsupported, 0};
}
std::optional<std::string> StubSystemAudio::read_tap_uid(AudioId) { return std::nullopt; }
std::optional<StreamFormat> StubSystemAudio::read_tap_format(AudioId) { return std::nullopt; }
StatusResult<AudioId> StubSystemAudio::create_aggregate_device(const AggregateDeviceDescription&) {
  return {kUnsupported, 0};
}
std::optional<std::uint32_t> StubSystemAudio::read_device_alive(AudioId) { return std::nullopt; }
std::unique_ptr<AudioConverter> StubSystemAudio::create_converter(const StreamFormat&,
                                                                  const StreamFormat&) {
  return nullptr;
}
StatusResult<AudioId> StubSystemAudio::create_io_proc(AudioId, IoProc) { return {kUnsupported, 0}; }
std::int32_t StubSystemAudio::start_device(AudioId, AudioId) { return kUnsupported; }
void StubSystemAudio::stop_device(AudioId, AudioId) {}
void StubSystemAudio::destroy_io_proc(AudioId, AudioId) {}
void StubSystemAudio::destroy_aggregate_device(AudioId) {}
void StubSystemAudio::destroy_process_tap(AudioId) {}

MicOpenResult StubMicrophone::open_engine() { return {nullptr, MicOpenFailure::EngineInitFailed}; }
bool StubMicrophone::block_support_available() { return false; }

}  // namespace dirudo::platform::linux_backend
