#include "platform/linux/stub_services.hpp"

namespace dirudo::platform::linux_backend {

std::optional<std::vector<RawWindow>> StubWindows::copy_window_list(WindowListOption) {
  return std::nullopt;
}
std::unique_ptr<WindowImage> StubWindows::capture_window_image(std::int32_t) { return nullptr; }

}  // namespace dirudo::platform::linux_backend
