#include "platform/linux/windows/owner_names.hpp"

#include <string_view>

#include "platform/linux/process/identity_table.hpp"

namespace dirudo::platform::linux_backend {

namespace {

std::string_view class_part(std::string_view wm_class, int index) {
  // "instance\0class\0"; Chromium's instance carries its profile path.
  for (int i = 0; i < index; ++i) {
    const auto end = wm_class.find('\0');
    if (end == std::string_view::npos) return {};
    wm_class.remove_prefix(end + 1);
  }
  return wm_class.substr(0, wm_class.find('\0'));
}

// The names the identity table is asked for, most telling first, and the
// one that stands as the owner when the table knows none.
struct ClassNames {
  std::string_view first, second, shown;
};

ClassNames class_names(std::string_view app_class, AppClassKind kind) {
  if (kind == AppClassKind::X11Class) {
    const std::string_view klass = class_part(app_class, 1);
    return {klass, class_part(app_class, 0), klass};
  }
  return {app_class, {}, app_class};
}

std::optional<AppIdentity> identify_class(std::string_view name, AppClassKind kind) {
  if (name.empty()) return std::nullopt;
  return kind == AppClassKind::X11Class ? identify_x11_class(name) : identify_wayland_app_id(name);
}

}  // namespace

Field<std::string> OwnerNames::lookup(const Field<std::int32_t>& pid,
                                      const Field<std::string>& app_class, AppClassKind kind) {
  const std::int32_t owner = pid.is_ok() ? pid.value : 0;
  auto key = std::make_tuple(owner, app_class.is_ok() ? app_class.value : std::string(), kind);
  {
    std::lock_guard lock(mutex_);
    if (const auto known = known_.find(key); known != known_.end()) return known->second;
  }
  Field<std::string> name = read(owner, app_class, kind);
  std::lock_guard lock(mutex_);
  if (known_.size() > 1024) known_.clear();
  known_.emplace(std::move(key), name);
  return name;
}

Field<std::string> OwnerNames::read(std::int32_t owner, const Field<std::string>& app_class,
                                    AppClassKind kind) const {
  // The process first: its Flatpak ID or executable is harder to fake than
  // a class name any window can set.
  ProcessFacts facts;
  Field<std::string> executable = Field<std::string>::missing();
  if (owner > 0) {
    const Field<std::string> flatpak = read_flatpak_app_id(proc_, owner);
    if (flatpak.is_ok()) facts.flatpak_app_id = flatpak.value;
    const pid_t launcher = launcher_process(proc_, owner);
    executable = read_executable_name(proc_, launcher);
    if (executable.is_ok()) facts.executable = executable.value;
    const Field<std::string> command_line = read_command_line(proc_, launcher);
    if (command_line.is_ok()) facts.first_argument = first_argument_name(command_line.value);
  }
  if (const auto app = identify_app(facts)) return Field<std::string>::ok(std::string(app->window_owner));
  const ClassNames names =
      class_names(app_class.is_ok() ? std::string_view(app_class.value) : std::string_view(), kind);
  for (const std::string_view name : {names.first, names.second}) {
    if (const auto app = identify_class(name, kind)) {
      return Field<std::string>::ok(std::string(app->window_owner));
    }
  }
  if (!names.shown.empty()) return Field<std::string>::ok(std::string(names.shown));
  if (executable.is_ok()) return executable;
  if (app_class.status == ReadStatus::Unreadable || executable.status == ReadStatus::Unreadable) {
    return Field<std::string>::unreadable();
  }
  return Field<std::string>::missing();
}

}  // namespace dirudo::platform::linux_backend
