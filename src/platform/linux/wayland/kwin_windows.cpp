#include "platform/linux/wayland/kwin_windows.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace dirudo::platform::linux_backend {

namespace {

using Json = nlohmann::json;

std::optional<KwinWindowReport::Kind> report_kind(std::string_view kind) {
  if (kind == "present") return KwinWindowReport::Kind::Present;
  if (kind == "added") return KwinWindowReport::Kind::Added;
  if (kind == "changed") return KwinWindowReport::Kind::Changed;
  if (kind == "removed") return KwinWindowReport::Kind::Removed;
  return std::nullopt;
}

Field<std::string> text_field(const Json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || it->is_null()) return Field<std::string>::missing();
  if (!it->is_string()) return Field<std::string>::unreadable();
  return Field<std::string>::ok(it->get<std::string>());
}

bool finite_number(const Json& object, const char* name, double& out) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return false;
  out = it->get<double>();
  return std::isfinite(out);
}

}  // namespace

std::optional<KwinWindowReport> parse_kwin_report(std::string_view kind, std::string_view json) {
  const std::optional<KwinWindowReport::Kind> parsed_kind = report_kind(kind);
  if (!parsed_kind) return std::nullopt;
  const Json object = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (!object.is_object()) return std::nullopt;
  KwinWindowReport report;
  report.kind = *parsed_kind;
  const Field<std::string> id = text_field(object, "id");
  if (!id.is_ok() || id.value.empty()) return std::nullopt;
  report.id = id.value;
  report.title = text_field(object, "title");

  // KWin gives 0 (or -1 before 5.24) for a window whose process it does not know.
  report.pid = Field<std::int32_t>::missing();
  if (const auto pid = object.find("pid"); pid != object.end() && pid->is_number_integer()) {
    const auto value = pid->get<std::int64_t>();
    if (value > 0 && value <= INT32_MAX) {
      report.pid = Field<std::int32_t>::ok(static_cast<std::int32_t>(value));
    } else if (value > INT32_MAX) {
      report.pid = Field<std::int32_t>::unreadable();
    }
  }

  const Field<std::string> desktop_file = text_field(object, "desktopFile");
  report.app_class = desktop_file.is_ok() && !desktop_file.value.empty()
                         ? desktop_file
                         : text_field(object, "resourceClass");
  if (report.app_class.is_ok() && report.app_class.value.empty()) {
    report.app_class = Field<std::string>::missing();
  }

  if (const auto g = object.find("geometry"); g != object.end() && g->is_object()) {
    report.has_geometry = finite_number(*g, "x", report.x) && finite_number(*g, "y", report.y) &&
                          finite_number(*g, "width", report.width) &&
                          finite_number(*g, "height", report.height);
  }
  if (const auto m = object.find("minimized"); m != object.end() && m->is_boolean()) {
    report.minimized = m->get<bool>();
  }
  if (const auto n = object.find("normal"); n != object.end() && n->is_boolean()) {
    report.normal = n->get<bool>();
  }
  return report;
}

void KwinWindowTable::apply(const KwinWindowReport& report) {
  if (report.kind == KwinWindowReport::Kind::Removed) {
    windows_.erase(report.id);
    return;
  }
  auto [it, added] = windows_.try_emplace(report.id);
  if (added) it->second.key = next_key_++;
  it->second.last = report;
}

std::vector<SourceWindow> KwinWindowTable::windows() const {
  std::vector<const Entry*> entries;
  entries.reserve(windows_.size());
  for (const auto& [id, entry] : windows_) {
    if (entry.last.normal) entries.push_back(&entry);
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry* a, const Entry* b) { return a->key < b->key; });
  std::vector<SourceWindow> list;
  list.reserve(entries.size());
  for (const Entry* entry : entries) {
    const KwinWindowReport& r = entry->last;
    SourceWindow& w = list.emplace_back();
    w.key = entry->key;
    w.on_screen = !r.minimized;
    w.app_class = r.app_class;
    w.raw.layer = Field<std::int32_t>::ok(0);
    w.raw.name = r.title;
    w.raw.owner_pid = r.pid;
    if (r.has_geometry) {
      w.raw.x = Field<double>::ok(r.x);
      w.raw.y = Field<double>::ok(r.y);
      w.raw.width = Field<double>::ok(r.width);
      w.raw.height = Field<double>::ok(r.height);
    } else {
      w.raw.x = w.raw.y = w.raw.width = w.raw.height = Field<double>::unreadable();
    }
  }
  return list;
}

std::optional<std::string> KwinWindowTable::kwin_id(std::uint64_t key) const {
  for (const auto& [id, entry] : windows_) {
    if (entry.key == key) return id;
  }
  return std::nullopt;
}

}  // namespace dirudo::platform::linux_backend
