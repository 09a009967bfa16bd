// The seam's accessibility service over AT-SPI (libatspi): application
// elements found by process ID among the desktop's apps, the attributes the
// participant scan reads, children and screen rectangles. Every call runs on
// the process's AT-SPI worker (atspi_worker.hpp), bounded by its timeout, and
// an app that runs into it is refused for a while (atspi_hang_guard.hpp).
// What was read is kept while the apps' events say it holds
// (atspi_tree_cache.hpp), so a scan of an unchanged tree costs one call per
// participant (its rectangle).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/linux/accessibility/atspi_tree_cache.hpp"
#include "platform/linux/accessibility/atspi_worker.hpp"
#include "platform/linux/windows/window_source.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

// Where the window of process `pid` whose frame is named `frame_name` is, in
// the coordinates of the window's bounds and images; nothing where that is
// not known.
using FramePlacer = std::function<std::optional<FramePlacement>(std::int32_t pid,
                                                                std::string_view frame_name)>;

class LinuxAccessibility final : public Accessibility {
 public:
  // Positions as the screen's coordinates give them (X11).
  LinuxAccessibility() = default;
  // On Wayland no toolkit knows where its surface is: an element's position
  // is its place in its frame's surface, moved to where `place_frame` puts
  // that surface. A frame it does not place keeps the screen's coordinates.
  explicit LinuxAccessibility(FramePlacer place_frame) : place_frame_(std::move(place_frame)) {}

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

 private:
  std::optional<AtspiExtents> placed_extents(const AxElementRef& element);

  FramePlacer place_frame_;
};

}  // namespace dirudo::platform::linux_backend
