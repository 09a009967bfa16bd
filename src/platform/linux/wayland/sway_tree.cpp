#include "platform/linux/wayland/sway_tree.hpp"

#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

namespace dirudo::platform::linux_backend {

namespace {

using nlohmann::json;

// Where the scratchpad's windows wait while hidden (i3's name, kept by sway).
constexpr std::string_view kScratchpad = "__i3_scratch";

Field<std::string> text_field(const json& node, const char* key) {
  const auto it = node.find(key);
  if (it == node.end() || it->is_null()) return Field<std::string>::missing();
  if (!it->is_string()) return Field<std::string>::unreadable();
  return Field<std::string>::ok(it->get<std::string>());
}

Field<std::int32_t> pid_field(const json& node) {
  const auto it = node.find("pid");
  if (it == node.end() || it->is_null()) return Field<std::int32_t>::missing();
  if (!it->is_number_integer()) return Field<std::int32_t>::unreadable();
  const std::int64_t pid = it->get<std::int64_t>();
  // sway says 0 for a client whose process it could not learn.
  if (pid == 0) return Field<std::int32_t>::missing();
  if (pid < 0 || pid > std::numeric_limits<std::int32_t>::max()) {
    return Field<std::int32_t>::unreadable();
  }
  return Field<std::int32_t>::ok(static_cast<std::int32_t>(pid));
}

struct Box {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
};

std::optional<Box> box_field(const json& node, const char* key) {
  const auto it = node.find(key);
  if (it == node.end() || !it->is_object()) return std::nullopt;
  Box box;
  for (const auto& [name, value] :
       {std::pair{"x", &box.x}, std::pair{"y", &box.y}, std::pair{"width", &box.width},
        std::pair{"height", &box.height}}) {
    const auto v = it->find(name);
    if (v == it->end() || !v->is_number_integer()) return std::nullopt;
    *value = v->get<std::int64_t>();
  }
  return box;
}

bool is_xwayland(const json& node) {
  const auto shell = node.find("shell");
  if (shell != node.end() && shell->is_string()) return shell->get<std::string>() == "xwayland";
  return node.contains("window_properties");
}

Field<std::string> app_class_of(const json& node) {
  if (!is_xwayland(node)) return text_field(node, "app_id");
  const auto properties = node.find("window_properties");
  if (properties == node.end() || !properties->is_object()) return Field<std::string>::missing();
  Field<std::string> klass = text_field(*properties, "class");
  if (klass.status != ReadStatus::Missing) return klass;
  return text_field(*properties, "instance");
}

// A view, as opposed to a container of views, a workspace or an output.
bool is_view(const json& node) {
  const auto children = node.find("nodes");
  if (children != node.end() && children->is_array() && !children->empty()) return false;
  const auto app_id = node.find("app_id");
  const auto window = node.find("window");
  return node.contains("pid") || node.contains("shell") ||
         (app_id != node.end() && !app_id->is_null()) ||
         (window != node.end() && window->is_number_integer());
}

bool flag(const json& node, const char* key) {
  const auto it = node.find(key);
  return it != node.end() && it->is_boolean() && it->get<bool>();
}

std::string_view layout_of(const json& node) {
  const auto it = node.find("layout");
  return it != node.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                             : std::string_view();
}

bool fullscreen(const json& node) {
  const auto it = node.find("fullscreen_mode");
  return it != node.end() && it->is_number_integer() && it->get<std::int64_t>() != 0;
}

// Where a view sits in its tree, as far as its bounds and visibility go.
struct Place {
  bool in_scratchpad = false;
  // A tiled child of a tabbed or stacked container: sway's rect already
  // starts below the tab titles, and no top border is drawn there.
  bool under_tabs = false;
};

void set_bounds(const json& node, const Place& place, RawWindow& raw) {
  const std::optional<Box> rect = box_field(node, "rect");
  if (!rect) {
    raw.x = raw.y = raw.width = raw.height = Field<double>::unreadable();
    return;
  }
  // sway's rect is the container less its title bar; window_rect is the
  // client within it, its y the top border of a "pixel" border (sway
  // reports that even where it draws none).
  const Box window = box_field(node, "window_rect").value_or(Box{0, 0, rect->width, rect->height});
  // Summed as doubles: no sum of the reply's integers can overflow.
  const auto d = [](std::int64_t v) { return static_cast<double>(v); };
  raw.x = Field<double>::ok(d(rect->x) + d(window.x));
  raw.y = Field<double>::ok(place.under_tabs ? d(rect->y) : d(rect->y) + d(window.y));
  raw.width = Field<double>::ok(d(window.width));
  raw.height = Field<double>::ok(d(window.height));
}

std::optional<SourceWindow> view_window(const json& node, const Place& place) {
  const auto id = node.find("id");
  if (id == node.end() || !id->is_number_integer() || id->get<std::int64_t>() < 0) {
    return std::nullopt;  // nothing to know it by
  }
  SourceWindow w;
  w.key = id->get<std::uint64_t>();
  w.on_screen = flag(node, "visible") && !place.in_scratchpad;
  w.app_class = app_class_of(node);
  w.raw.name = text_field(node, "name");
  w.raw.owner_pid = pid_field(node);
  w.raw.layer = Field<std::int32_t>::ok(0);
  set_bounds(node, place, w.raw);
  return w;
}

template <class Visit>
void for_each_child(const json& node, const char* key, Visit visit) {
  const auto it = node.find(key);
  if (it == node.end() || !it->is_array()) return;
  for (const json& child : *it) visit(child);
}

// One workspace's views, sorted front to back as they are collected.
struct WorkspaceViews {
  std::vector<SourceWindow> fullscreen, tiled;
  std::vector<std::vector<SourceWindow>> floating;  // per floating container, bottom to top
};

void collect(const json& node, Place place, bool tabbed_parent, WorkspaceViews& out,
             std::vector<SourceWindow>& into) {
  if (!node.is_object()) return;
  if (is_view(node)) {
    place.under_tabs = tabbed_parent && !fullscreen(node);
    if (auto w = view_window(node, place)) {
      (fullscreen(node) ? out.fullscreen : into).push_back(std::move(*w));
    }
    return;
  }
  const std::string_view layout = layout_of(node);
  const bool tabs = layout == "tabbed" || layout == "stacked";
  for_each_child(node, "nodes", [&](const json& child) { collect(child, place, tabs, out, into); });
  for_each_child(node, "floating_nodes",
                 [&](const json& child) { collect(child, place, false, out, into); });
}

void collect_workspace(const json& workspace, bool in_scratchpad, std::vector<SourceWindow>& list) {
  WorkspaceViews views;
  const Place place{in_scratchpad, false};
  const std::string_view layout = layout_of(workspace);
  const bool tabs = layout == "tabbed" || layout == "stacked";
  for_each_child(workspace, "nodes",
                 [&](const json& child) { collect(child, place, tabs, views, views.tiled); });
  for_each_child(workspace, "floating_nodes", [&](const json& child) {
    collect(child, place, false, views, views.floating.emplace_back());
  });
  for (auto& w : views.fullscreen) list.push_back(std::move(w));
  for (auto group = views.floating.rbegin(); group != views.floating.rend(); ++group) {
    for (auto& w : *group) list.push_back(std::move(w));
  }
  for (auto& w : views.tiled) list.push_back(std::move(w));
}

void walk(const json& node, std::vector<SourceWindow>& list) {
  if (!node.is_object()) return;
  const auto type = node.find("type");
  if (type != node.end() && type->is_string() && type->get<std::string>() == "workspace") {
    const auto name = node.find("name");
    const bool scratchpad =
        name != node.end() && name->is_string() && name->get<std::string>() == kScratchpad;
    collect_workspace(node, scratchpad, list);
    return;
  }
  if (is_view(node)) {  // a view outside any workspace: not expected of sway
    WorkspaceViews views;
    collect(node, Place{}, false, views, views.tiled);
    for (auto& w : views.fullscreen) list.push_back(std::move(w));
    for (auto& w : views.tiled) list.push_back(std::move(w));
    return;
  }
  for_each_child(node, "nodes", [&](const json& child) { walk(child, list); });
  for_each_child(node, "floating_nodes", [&](const json& child) { walk(child, list); });
}

}  // namespace

std::optional<std::vector<SourceWindow>> sway_tree_windows(std::string_view reply) {
  json tree = json::parse(reply, nullptr, /*allow_exceptions=*/false);
  if (!tree.is_object() || !tree.contains("nodes")) return std::nullopt;
  std::vector<SourceWindow> list;
  walk(tree, list);
  return list;
}

}  // namespace dirudo::platform::linux_backend
