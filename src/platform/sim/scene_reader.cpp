/*
 * Reads accessibility trees and window images from JSON into the structs that describe the
 * scripted desktop. Both entry points put an ObjectReader on each object, copy the fields they
 * know and then finish the reader, so a misspelt key is refused rather than ignored. Array
 * elements get an indexed path, which lets an error point at one node or one rectangle. The first
 * mistake throws a FieldError, and no partly read result is returned.
 */
#include "platform/sim/scene_reader.hpp"

#include "platform/sim/field_readers.hpp"
#include "platform/sim/scenario_limits.hpp"

namespace dirudo::platform::sim {

namespace {

// Indexes count from 0, so the third child under "root.children" is named "root.children[2]".
std::string index_path(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// Reads a node and, through itself, the nodes below it. The root comes in with depth 0 and each
// child gets one more, so a node at depth 200 is still read and one at 201 is refused. A parent is
// returned only after its children are complete, and then as a pointer to const.
std::shared_ptr<const SimAxNode> read_node(const nlohmann::json& value, const std::string& path,
                                           int depth) {
  // Trees are read recursively; the depth bound keeps the stack small.
  if (depth > limits::kMaxTreeDepth) {
    throw FieldError(path, "tree deeper than " + std::to_string(limits::kMaxTreeDepth) + " levels");
  }
  ObjectReader reader(value, path);
  auto node = std::make_shared<SimAxNode>();
  // The four texts may each be absent or null without an error; the Field keeps those two cases
  // apart as missing and unreadable.
  node->role = read_text(reader, "role");
  node->value = read_text(reader, "value");
  node->title = read_text(reader, "title");
  node->description = read_text(reader, "description");
  if (auto position = reader.object("position")) {
    const auto x = position->number("x");
    const auto y = position->number("y");
    // Half a position is refused, and the error names "position" itself rather than the absent
    // coordinate. Since this comes before finish(), {"x": 1, "z": 2} is reported as needing x and
    // y, not as having an unknown key.
    if (!x || !y) reader.fail("position", "needs x and y");
    position->finish();
    node->position = AxPoint{*x, *y};
  }
  if (auto size = reader.object("size")) {
    const auto w = size->number("width");
    const auto h = size->number("height");
    if (!w || !h) reader.fail("size", "needs width and height");
    size->finish();
    node->size = AxSize{*w, *h};
  }
  // Leaving children out gives a leaf, just as an empty array does, but null is refused because it
  // is not an array.
  if (const auto* children = reader.find("children")) {
    const std::string children_path = reader.field_path("children");
    if (!children->is_array()) {
      throw FieldError(children_path, "expected an array, got " + json_type_name(*children));
    }
    for (std::size_t i = 0; i < children->size(); ++i) {
      node->children.push_back(read_node((*children)[i], index_path(children_path, i), depth + 1));
    }
  }
  reader.finish();
  return node;
}

}  // namespace

std::vector<SimAxTree> read_accessibility(const nlohmann::json& value, const std::string& path) {
  if (!value.is_array()) throw FieldError(path, "expected an array, got " + json_type_name(value));
  std::vector<SimAxTree> trees;
  for (std::size_t i = 0; i < value.size(); ++i) {
    ObjectReader reader(value[i], index_path(path, i));
    SimAxTree tree;
    const auto pid = read_number<std::int32_t>(reader, "pid");
    // read_number accepts "unreadable" and an absent key, but a tree is of no use without its
    // process, so both are refused here.
    if (!pid.is_ok()) reader.fail("pid", "expected the process ID");
    tree.pid = pid.value;
    // An absent root and a null one both leave tree.root null. As find() has recorded the key
    // either way, finish() accepts the explicit null.
    if (const auto* root = reader.find("root"); root && !root->is_null()) {
      tree.root = read_node(*root, reader.field_path("root"), 0);
    }
    reader.finish();
    trees.push_back(std::move(tree));
  }
  return trees;
}

SimImage read_image(const nlohmann::json& value, const std::string& path) {
  ObjectReader reader(value, path);
  SimImage image;
  if (auto scale = reader.number("scale")) {
    // Zero is refused and the upper limit of 16 accepted. Written as a negation, the first test
    // would also catch a NaN.
    if (!(*scale > 0) || *scale > limits::kMaxImageScale) {
      reader.fail("scale", "expected a number above 0 and at most " +
                               format_number(limits::kMaxImageScale) + ", got " + format_number(*scale));
    }
    image.scale = *scale;
  }
  for (const char* key : {"width", "height"}) {
    if (auto n = reader.unsigned_integer(key)) {
      // Compared at 64 bits, before the cast to 32: cast first, 4294967297 would become 1 and
      // pass. A side of 0 is accepted and means the same as leaving it out.
      if (*n > limits::kMaxImageSide) {
        reader.fail(key, "expected at most " + std::to_string(limits::kMaxImageSide) + " pixels, got " +
                             std::to_string(*n));
      }
      (std::string(key) == "width" ? image.width : image.height) = static_cast<std::uint32_t>(*n);
    }
  }
  if (const auto* background = reader.find("background")) {
    image.background = read_rgb(*background, reader.field_path("background"));
  }
  if (const auto* rects = reader.find("rects")) {
    const std::string rects_path = reader.field_path("rects");
    if (!rects->is_array()) throw FieldError(rects_path, "expected an array");
    for (std::size_t i = 0; i < rects->size(); ++i) {
      ObjectReader r((*rects)[i], index_path(rects_path, i));
      SimRect rect;
      // The four numbers are all required. They must fit in 32 bits but are stored in 64, so
      // adding the largest x to the largest width does not overflow. Negative values are accepted,
      // so a rectangle may begin left of the image or above it.
      for (const char* key : {"x", "y", "width", "height"}) {
        const auto n = read_number<std::int32_t>(r, key);
        if (!n.is_ok()) r.fail(key, "expected an integer number of pixels");
        const std::string k = key;
        (k == "x" ? rect.x : k == "y" ? rect.y : k == "width" ? rect.width : rect.height) = n.value;
      }
      const auto* color = r.find("color");
      if (!color) r.fail("color", "missing");
      rect.color = read_rgb(*color, r.field_path("color"));
      r.finish();
      // Rectangles keep the order in which the file lists them.
      image.rects.push_back(rect);
    }
  }
  // Without this key the outcome stays Captured, the same as "ok".
  if (auto capture = reader.string("capture")) {
    if (*capture == "ok") {
      image.outcome = SimImage::Outcome::Captured;
    } else if (*capture == "fails") {
      image.outcome = SimImage::Outcome::CaptureFails;
    } else if (*capture == "draw_fails") {
      image.outcome = SimImage::Outcome::DrawFails;
    } else {
      reader.fail("capture", "expected \"ok\", \"fails\" or \"draw_fails\"");
    }
  }
  reader.finish();
  return image;
}

}  // namespace dirudo::platform::sim
