#include "platform/sim/timeline_reader.hpp"

#include "platform/sim/field_readers.hpp"
#include "platform/sim/scenario_limits.hpp"
#include "platform/sim/scene_reader.hpp"

#include <cmath>
#include <limits>

namespace dirudo::platform::sim {

namespace {

std::string index_path(const std::string& path, std::size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

// An image without a width or height of its own takes the window's size
// times its scale, and is held to the same limit as one given in pixels.
void check_image_size(const SimImage& image, const RawWindow& window, ObjectReader& reader) {
  const auto check = [&](std::uint32_t pixels, const Field<double>& points, const char* side) {
    if (pixels != 0 || !points.is_ok()) return;
    const double derived = std::floor(points.value * image.scale);
    if (derived > limits::kMaxImageSide) {
      reader.fail("image", std::string("the window's ") + side + " times the image's scale is " +
                               format_number(derived) + " pixels, more than " +
                               std::to_string(limits::kMaxImageSide));
    }
  };
  check(image.width, window.width, "width");
  check(image.height, window.height, "height");
}

SimWindow read_window(const nlohmann::json& json, const std::string& path) {
  ObjectReader reader(json, path);
  SimWindow w;
  w.fields.layer = read_number<std::int32_t>(reader, "layer");
  w.fields.owner_name = read_text(reader, "owner_name");
  w.fields.owner_pid = read_number<std::int32_t>(reader, "owner_pid");
  w.fields.number = read_number<std::int32_t>(reader, "number");
  w.fields.name = read_text(reader, "name");
  if (auto bounds = reader.object("bounds")) {
    w.fields.x = read_number<double>(*bounds, "x");
    w.fields.y = read_number<double>(*bounds, "y");
    w.fields.width = read_number<double>(*bounds, "width");
    w.fields.height = read_number<double>(*bounds, "height");
    bounds->finish();
  }
  if (auto on_screen = reader.boolean("on_screen")) w.on_screen = *on_screen;
  if (const auto* image = reader.find("image")) {
    w.image = read_image(*image, reader.field_path("image"));
    check_image_size(*w.image, w.fields, reader);
  }
  reader.finish();
  return w;
}

SimAudioProcess read_process(const nlohmann::json& json, const std::string& path, std::size_t index) {
  ObjectReader reader(json, path);
  SimAudioProcess p;
  p.object_id = static_cast<std::uint32_t>(100 + index);
  if (auto id = reader.unsigned_integer("object_id")) {
    if (*id > std::numeric_limits<std::uint32_t>::max()) reader.fail("object_id", "out of range");
    p.object_id = static_cast<std::uint32_t>(*id);
  }
  if (const auto* bundle = reader.find("bundle_id")) {
    if (bundle->is_string()) {
      p.bundle_id = bundle->get<std::string>();
    } else if (!bundle->is_null()) {
      reader.fail("bundle_id", "expected a string or null, got " + json_type_name(*bundle));
    }
  }
  if (const auto* running = reader.find("running_input")) {
    if (running->is_boolean()) {
      p.running_input = running->get<bool>() ? 1 : 0;
    } else if (running->is_number_unsigned() &&
               running->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()) {
      p.running_input = static_cast<std::uint32_t>(running->get<std::uint64_t>());
    } else if (!running->is_null()) {
      reader.fail("running_input", "expected a boolean, an unsigned 32-bit integer or null, got " +
                                       json_type_name(*running));
    }
  }
  const auto pid = read_number<std::int32_t>(reader, "pid");
  p.pid = pid.is_ok() ? pid.value : 0;
  reader.finish();
  return p;
}

// A list, or "unreadable" for a list the desktop cannot read.
template <class Item, class ReadItem>
std::optional<std::vector<Item>> read_list(const nlohmann::json& json, const std::string& path,
                                           ReadItem read_item) {
  if (json.is_string() && json.get<std::string>() == kUnreadable) return std::nullopt;
  if (!json.is_array()) {
    throw FieldError(path, "expected an array or \"unreadable\", got " + json_type_name(json));
  }
  std::vector<Item> items;
  for (std::size_t i = 0; i < json.size(); ++i) items.push_back(read_item(json[i], index_path(path, i), i));
  return items;
}

}  // namespace

std::vector<TimelineStep> read_timeline(const nlohmann::json& timeline, const std::string& path) {
  if (!timeline.is_array()) throw FieldError(path, "expected an array, got " + json_type_name(timeline));
  std::vector<TimelineStep> steps;
  double previous = 0;
  for (std::size_t i = 0; i < timeline.size(); ++i) {
    ObjectReader reader(timeline[i], index_path(path, i));
    TimelineStep step;
    const auto at = reader.number_in("at", 0, limits::kMaxSeconds);
    if (!at) reader.fail("at", "missing");
    if (*at < previous) reader.fail("at", "must not be before the previous step's");
    step.at = previous = *at;
    if (const auto* processes = reader.find("audio_processes")) {
      step.audio_processes = read_list<SimAudioProcess>(
          *processes, reader.field_path("audio_processes"),
          [](const nlohmann::json& j, const std::string& p, std::size_t n) { return read_process(j, p, n); });
    }
    if (const auto* windows = reader.find("windows")) {
      step.windows = read_list<SimWindow>(
          *windows, reader.field_path("windows"),
          [](const nlohmann::json& j, const std::string& p, std::size_t) { return read_window(j, p); });
    }
    if (const auto* trees = reader.find("accessibility")) {
      step.accessibility = read_accessibility(*trees, reader.field_path("accessibility"));
    }
    reader.finish();
    steps.push_back(std::move(step));
  }
  return steps;
}

}  // namespace dirudo::platform::sim
