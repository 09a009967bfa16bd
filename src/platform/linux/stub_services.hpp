// The services of the linux backend that are not built yet. Each fails the
// way the seam allows for a machine that cannot do the thing: no accessible
// element. Each is replaced by its real implementation in a file of its own.
#pragma once

#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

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

}  // namespace dirudo::platform::linux_backend
