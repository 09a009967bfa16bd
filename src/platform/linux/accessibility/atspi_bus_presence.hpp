// Whether this process has a way to the accessibility bus before libatspi is
// asked. libatspi finds the bus through AT_SPI_BUS_ADDRESS, or by asking the
// session bus; with no session bus address, libdbus would "autolaunch" a
// session bus of its own (a dbus-daemon left running for the user), so
// libatspi is only initialised when a session bus is there to ask.
#pragma once

#include <string>

namespace dirudo::platform::linux_backend {

// Empty when a bus can be tried; otherwise why not, in words the user can
// act on ("no accessibility bus: ...").
std::string accessibility_bus_absence();

}  // namespace dirudo::platform::linux_backend
