// In-memory stand-ins for the speaker reads: an accessibility tree whose
// elements answer role, value, title and description as raw fields, and a
// window image drawn from a background colour and filled rectangles. Plug
// them into a FakeDesktop (accessibility_answers, window_list.capture).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::testing {

struct FakeAxElement final : platform::AxElement {
  platform::Field<std::string> role;
  platform::Field<std::string> value;
  platform::Field<std::string> title;
  platform::Field<std::string> description;
  std::vector<std::shared_ptr<FakeAxElement>> children;
  std::optional<platform::AxPoint> position;
  std::optional<platform::AxSize> size;
};
using FakeAxNode = std::shared_ptr<FakeAxElement>;

inline platform::Field<std::string> ax_text(std::string text) {
  return platform::Field<std::string>::ok(std::move(text));
}

// An element with a role (or none) and children.
inline FakeAxNode ax_node(std::optional<std::string> role, std::vector<FakeAxNode> children = {}) {
  auto e = std::make_shared<FakeAxElement>();
  if (role) e->role = ax_text(std::move(*role));
  e->children = std::move(children);
  return e;
}

inline FakeAxNode ax_static_text(std::string value) {
  FakeAxNode e = ax_node("AXStaticText");
  e->value = ax_text(std::move(value));
  return e;
}

// A menu item with a title and a rectangle, and optional children.
inline FakeAxNode ax_menu_item(std::string title, platform::AxPoint position,
                               platform::AxSize size, std::vector<FakeAxNode> children = {}) {
  FakeAxNode e = ax_node("AXMenuItem", std::move(children));
  e->title = ax_text(std::move(title));
  e->position = position;
  e->size = size;
  return e;
}

// `leaf` wrapped in `levels` plain groups: it sits `levels` below the result.
inline FakeAxNode ax_nest(FakeAxNode leaf, int levels) {
  for (int i = 0; i < levels; ++i) leaf = ax_node("AXGroup", {std::move(leaf)});
  return leaf;
}

class FakeAccessibility final : public platform::Accessibility {
 public:
  std::map<std::int32_t, FakeAxNode> apps;  // pid -> application element
  int enhanced_requests = 0;
  // Elements whose children read fails.
  std::vector<const platform::AxElement*> unreadable_children;

  platform::AxElementRef application_element(std::int32_t pid) override {
    const auto it = apps.find(pid);
    return it == apps.end() ? nullptr : it->second;
  }
  void set_enhanced_user_interface(const platform::AxElementRef&) override { ++enhanced_requests; }
  platform::Field<std::string> copy_string_attribute(const platform::AxElementRef& element,
                                                     const std::string& attribute) override {
    const FakeAxElement& e = as_fake(element);
    if (attribute == "AXRole") return e.role;
    if (attribute == "AXValue") return e.value;
    if (attribute == "AXTitle") return e.title;
    if (attribute == "AXDescription") return e.description;
    return platform::Field<std::string>::missing();
  }
  std::vector<platform::AxElementRef> copy_children(const platform::AxElementRef& element) override {
    if (std::find(unreadable_children.begin(), unreadable_children.end(), element.get()) !=
        unreadable_children.end()) {
      return {};
    }
    const FakeAxElement& e = as_fake(element);
    return {e.children.begin(), e.children.end()};
  }
  std::optional<platform::AxPoint> copy_position(const platform::AxElementRef& element) override {
    return as_fake(element).position;
  }
  std::optional<platform::AxSize> copy_size(const platform::AxElementRef& element) override {
    return as_fake(element).size;
  }

 private:
  static const FakeAxElement& as_fake(const platform::AxElementRef& element) {
    return static_cast<const FakeAxElement&>(*element);
  }
};

// ---- window images ---------------------------------------------------------

using Rgba = std::array<std::uint8_t, 4>;

struct FilledRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;  // pixels; clipped to the image
  Rgba colour{};
};

struct FakeImageSpec {
  std::uint32_t width = 0, height = 0;  // pixels
  Rgba background{0, 0, 0, 255};
  std::vector<FilledRect> rects;  // drawn in order over the background
  bool draw_fails = false;
};

inline FakeImageSpec solid_image(std::uint32_t width, std::uint32_t height,
                                 Rgba background = {0, 0, 0, 255}) {
  FakeImageSpec spec;
  spec.width = width;
  spec.height = height;
  spec.background = background;
  return spec;
}

class FakeWindowImage final : public platform::WindowImage {
 public:
  explicit FakeWindowImage(FakeImageSpec spec) : spec_(std::move(spec)) {}

  std::uint32_t width() const override { return spec_.width; }
  std::uint32_t height() const override { return spec_.height; }
  bool draw_rgba(std::span<std::uint8_t> out) const override {
    if (spec_.draw_fails) return false;
    const std::size_t w = spec_.width, h = spec_.height;
    if (out.size() != w * h * 4) return false;
    fill(out, 0, 0, w, h, spec_.background);
    for (const FilledRect& r : spec_.rects) {
      const std::size_t x1 = std::min<std::size_t>(std::size_t{r.x} + r.width, w);
      const std::size_t y1 = std::min<std::size_t>(std::size_t{r.y} + r.height, h);
      if (r.x < x1 && r.y < y1) fill(out, r.x, r.y, x1, y1, r.colour);
    }
    return true;
  }
  bool draws_every_byte() const override { return true; }  // the background

 private:
  void fill(std::span<std::uint8_t> out, std::size_t x0, std::size_t y0, std::size_t x1,
            std::size_t y1, const Rgba& c) const {
    for (std::size_t y = y0; y < y1; ++y) {
      std::uint8_t* p = out.data() + (y * spec_.width + x0) * 4;
      for (std::size_t x = x0; x < x1; ++x, p += 4) std::memcpy(p, c.data(), 4);
    }
  }

  FakeImageSpec spec_;
};

// A capture answer for FakeWindows::capture: windows listed in `images`
// give a fresh image as currently described, others fail. The map is read at
// each capture, so a test can change a window's picture between passes.
inline auto capture_from(const std::map<std::int32_t, FakeImageSpec>& images) {
  return [&images](std::int32_t number) -> std::unique_ptr<platform::WindowImage> {
    const auto it = images.find(number);
    if (it == images.end()) return nullptr;
    return std::make_unique<FakeWindowImage>(it->second);
  };
}

}  // namespace dirudo::testing
