#include "platform/sim/sim_scene.hpp"

#include "platform/sim/scenario_limits.hpp"

#include <algorithm>
#include <cmath>

namespace dirudo::platform::sim {

namespace {

class SimAxElement final : public AxElement {
 public:
  explicit SimAxElement(std::shared_ptr<const SimAxNode> node) : node(std::move(node)) {}
  std::shared_ptr<const SimAxNode> node;
};

const SimAxNode* node_of(const AxElementRef& element) {
  const auto* sim = dynamic_cast<const SimAxElement*>(element.get());
  return sim ? sim->node.get() : nullptr;
}

class SimWindowImage final : public WindowImage {
 public:
  SimWindowImage(SimImage image) : image_(std::move(image)) {}
  std::uint32_t width() const override { return image_.width; }
  std::uint32_t height() const override { return image_.height; }
  bool draw_rgba(std::span<std::uint8_t> out) const override {
    if (image_.outcome == SimImage::Outcome::DrawFails) return false;
    if (out.size() != std::size_t{image_.width} * image_.height * 4) return false;
    draw_sim_image(image_, out);
    return true;
  }
  // The background covers the whole image.
  bool draws_every_byte() const override { return true; }

 private:
  SimImage image_;
};

void fill(std::span<std::uint8_t> out, std::uint32_t width, std::uint32_t height, std::int64_t x0,
          std::int64_t y0, std::int64_t x1, std::int64_t y1, const Rgb& color) {
  x0 = std::clamp<std::int64_t>(x0, 0, width);
  x1 = std::clamp<std::int64_t>(x1, 0, width);
  y0 = std::clamp<std::int64_t>(y0, 0, height);
  y1 = std::clamp<std::int64_t>(y1, 0, height);
  for (std::int64_t y = y0; y < y1; ++y) {
    std::uint8_t* row = out.data() + (static_cast<std::size_t>(y) * width) * 4;
    for (std::int64_t x = x0; x < x1; ++x) {
      std::uint8_t* px = row + x * 4;
      px[0] = color[0];
      px[1] = color[1];
      px[2] = color[2];
      px[3] = 255;  // opaque, so premultiplying changes nothing
    }
  }
}

}  // namespace

void draw_sim_image(const SimImage& image, std::span<std::uint8_t> out) {
  fill(out, image.width, image.height, 0, 0, image.width, image.height, image.background);
  for (const auto& r : image.rects) {
    fill(out, image.width, image.height, r.x, r.y, r.x + r.width, r.y + r.height, r.color);
  }
}

std::unique_ptr<WindowImage> make_window_image(const SimImage& image, double width_points,
                                               double height_points) {
  if (image.outcome == SimImage::Outcome::CaptureFails) return nullptr;
  SimImage resolved = image;
  const auto pixels = [&](double points) {
    const double p = std::floor(points * image.scale);
    return p > 0 && p <= limits::kMaxImageSide ? static_cast<std::uint32_t>(p) : 0u;
  };
  if (resolved.width == 0) resolved.width = pixels(width_points);
  if (resolved.height == 0) resolved.height = pixels(height_points);
  return std::make_unique<SimWindowImage>(std::move(resolved));
}

AxElementRef SimAccessibility::application_element(std::int32_t pid) {
  for (const auto& tree : trees_()) {
    if (tree.pid == pid && tree.root) return std::make_shared<SimAxElement>(tree.root);
  }
  return nullptr;
}

Field<std::string> SimAccessibility::copy_string_attribute(const AxElementRef& element,
                                                           const std::string& attribute) {
  const SimAxNode* node = node_of(element);
  if (node == nullptr) return Field<std::string>::unreadable();
  if (attribute == "AXRole") return node->role;
  if (attribute == "AXValue") return node->value;
  if (attribute == "AXTitle") return node->title;
  if (attribute == "AXDescription") return node->description;
  return Field<std::string>::missing();
}

std::vector<AxElementRef> SimAccessibility::copy_children(const AxElementRef& element) {
  std::vector<AxElementRef> children;
  if (const SimAxNode* node = node_of(element)) {
    for (const auto& child : node->children) children.push_back(std::make_shared<SimAxElement>(child));
  }
  return children;
}

std::optional<AxPoint> SimAccessibility::copy_position(const AxElementRef& element) {
  const SimAxNode* node = node_of(element);
  return node ? node->position : std::nullopt;
}

std::optional<AxSize> SimAccessibility::copy_size(const AxElementRef& element) {
  const SimAxNode* node = node_of(element);
  return node ? node->size : std::nullopt;
}

}  // namespace dirudo::platform::sim
