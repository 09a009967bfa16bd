/*
 * Judges from the environment and the file system alone, opening no connection: a non-empty
 * address variable or a socket at the runtime directory's bus path is enough, so an empty answer
 * does not promise that a bus will respond.
 */
#include "platform/linux/accessibility/atspi_bus_presence.hpp"

#include <sys/stat.h>

#include <cstdlib>

namespace dirudo::platform::linux_backend {

namespace {

bool set(const char* name) {
  // A variable that is set but empty counts as missing.
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// libdbus's own fallback when DBUS_SESSION_BUS_ADDRESS is unset: the user
// bus socket of a systemd session.
bool user_bus_socket() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == '\0') return false;
  struct stat st {};
  const std::string path = std::string(runtime) + "/bus";
  // Something else lying at that path, such as a plain file, does not count.
  return stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace

std::string accessibility_bus_absence() {
  if (set("AT_SPI_BUS_ADDRESS") || set("DBUS_SESSION_BUS_ADDRESS") || user_bus_socket()) return {};
  return "no accessibility bus: no session bus (DBUS_SESSION_BUS_ADDRESS is not set and "
         "$XDG_RUNTIME_DIR/bus does not exist), so no app's accessibility tree can be read";
}

}  // namespace dirudo::platform::linux_backend
