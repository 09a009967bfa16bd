// Accessibility trees and window images of the scripted desktop.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/platform.hpp"
#include "platform/sim/scene_types.hpp"

namespace dirudo::platform::sim {

// Draws `image` (its size already resolved) as RGBA into `out`.
void draw_sim_image(const SimImage& image, std::span<std::uint8_t> out);

// Resolves an image's pixel size from the window's bounds.
std::unique_ptr<WindowImage> make_window_image(const SimImage& image, double width_points,
                                               double height_points);

class SimAccessibility final : public Accessibility {
 public:
  // The trees in force now.
  using TreesNow = std::function<std::vector<SimAxTree>()>;
  explicit SimAccessibility(TreesNow trees) : trees_(std::move(trees)) {}

  AxElementRef application_element(std::int32_t pid) override;
  void set_enhanced_user_interface(const AxElementRef&) override {}
  Field<std::string> copy_string_attribute(const AxElementRef& element,
                                           const std::string& attribute) override;
  std::vector<AxElementRef> copy_children(const AxElementRef& element) override;
  std::optional<AxPoint> copy_position(const AxElementRef& element) override;
  std::optional<AxSize> copy_size(const AxElementRef& element) override;

 private:
  TreesNow trees_;
};

}  // namespace dirudo::platform::sim
