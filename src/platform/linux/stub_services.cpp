#include "platform/linux/stub_services.hpp"

namespace dirudo::platform::linux_backend {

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

}  // namespace dirudo::platform::linux_backend
