// The microphone as the seam's input engine: the default input recorded at
// its own rate and channel count as float, handed on in buffers of the
// asked size, one pointer per channel, following the default input when the
// user switches it.
#pragma once

#include <memory>

#include "platform/linux/audio/pulse_connection.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

class MicCapture final : public Microphone {
 public:
  explicit MicCapture(std::shared_ptr<PulseConnection> connection);
  MicOpenResult open_engine() override;
  bool block_support_available() override { return true; }

 private:
  const std::shared_ptr<PulseConnection> connection_;
};

}  // namespace dirudo::platform::linux_backend
