// What the scripted desktop shows to the speaker detection: accessibility
// trees and window images.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::platform::sim {

struct SimAxNode {
  Field<std::string> role, value, title, description;
  std::optional<AxPoint> position;
  std::optional<AxSize> size;
  std::vector<std::shared_ptr<const SimAxNode>> children;
};

// One process's tree; a null root means the app element cannot be had.
struct SimAxTree {
  std::int32_t pid = 0;
  std::shared_ptr<const SimAxNode> root;
};

using Rgb = std::array<std::uint8_t, 3>;

struct SimRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;  // pixels
  Rgb color{};
};

// A window image described compactly: a background and filled rectangles,
// in pixels, row 0 at the top.
struct SimImage {
  enum class Outcome { Captured, CaptureFails, DrawFails };
  std::uint32_t width = 0, height = 0;  // 0: the window's size in points times `scale`
  double scale = 1.0;
  Rgb background{};
  std::vector<SimRect> rects;
  Outcome outcome = Outcome::Captured;
};

}  // namespace dirudo::platform::sim
