// The seam's accessibility service over AT-SPI (libatspi): application
// elements found by process ID among the desktop's apps, the attributes the
// participant scan reads, children and screen rectangles. Every call runs on
// the process's AT-SPI worker (atspi_worker.hpp), bounded by its timeout, and
// an app that runs into it is refused for a while (atspi_hang_guard.hpp).
// What was read is kept while the apps' events say it holds
// (atspi_tree_cache.hpp), so a scan of an unchanged tree costs one call per
// participant (its rectangle).
#pragma once

#include <string>

#include "platform/linux/accessibility/atspi_tree_cache.hpp"
#include "platform/linux/accessibility/atspi_worker.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

class LinuxAccessibility final : public Accessibility {
 public:
  AxElementRef application_element(std::int32_t pid) override;
  // Nothing on Linux: see docs/linux.md ("The enhanced user interface").
  void set_enhanced_user_interface(const AxElementRef& app) override;
  Field<std::string> copy_string_attribute(const AxElementRef& element,
                                           const std::string& attribute) override;
  std::vector<AxElementRef> copy_children(const AxElementRef& element) override;
  std::optional<AxPoint> copy_position(const AxElementRef& element) override;
  std::optional<AxSize> copy_size(const AxElementRef& element) override;

  // Why no app's tree can be read ("no accessibility bus: ..."); empty while
  // the bus is usable or before the first application_element call has
  // tried it.
  std::string unavailable_reason() const;
  // The same, once the bus's first connection attempt has ended (waits for
  // it briefly).
  std::string settled_unavailable_reason() const;
  // The calls made and refused so far, process-wide.
  AtspiCallCounts call_counts() const;

  // How long what was read is kept, process-wide (tests turn the periodic
  // re-read off to see that the apps' events alone keep it current).
  static void set_tree_cache_limits(const AtspiTreeCache::Limits& limits);
};

}  // namespace dirudo::platform::linux_backend
