// The services of the linux backend that are not built yet. Each fails the
// way the seam allows for a machine that cannot do the thing: no window
// list, no accessible element. Each is replaced by its real implementation
// in a file of its own.
#pragma once

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

class StubWindows final : public Windows {
 public:
  std::optional<std::vector<RawWindow>> copy_window_list(WindowListOption option) override;
  std::unique_ptr<WindowImage> capture_window_image(std::int32_t number) override;
};

}  // namespace dirudo::platform::linux_backend
