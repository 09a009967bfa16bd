// The owner name a window is listed under: the app its process is, else the
// app its class or app id names, else that name as it stands, else the
// executable. One cache per window list, shared by its sources: /proc is
// read once per process and name.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

#include "platform/linux/process/process_identity.hpp"
#include "platform/platform.hpp"

namespace dirudo::platform::linux_backend {

enum class AppClassKind : std::uint8_t {
  X11Class,      // WM_CLASS: "instance\0class\0"
  WaylandAppId,  // xdg_toplevel's app id (a desktop file's name, a Flatpak ID)
};

class OwnerNames {
 public:
  explicit OwnerNames(ProcRoot proc = {}) : proc_(std::move(proc)) {}

  Field<std::string> lookup(const Field<std::int32_t>& pid, const Field<std::string>& app_class,
                            AppClassKind kind);

 private:
  Field<std::string> read(std::int32_t pid, const Field<std::string>& app_class,
                          AppClassKind kind) const;

  const ProcRoot proc_;
  std::mutex mutex_;
  std::map<std::tuple<std::int32_t, std::string, AppClassKind>, Field<std::string>> known_;
};

}  // namespace dirudo::platform::linux_backend
