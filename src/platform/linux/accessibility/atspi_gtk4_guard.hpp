// GTK 4 apps speak AT-SPI to the bus themselves, and libatspi 2.46, handling
// their events and cache signals on our worker, ends up with an app whose
// tables it has released: GLib criticals, then, under load, a corrupted
// heap (seen with the desktop portal's chooser, a GTK 4 window, open while
// a listener ran). No meeting app is a GTK 4 app, so their signals are kept
// from libatspi by a filter on its connection, ahead of its own. Reads of
// their objects still work (the frames of their windows are read over
// D-Bus); only libatspi's cache of them and events about them are lost.
#pragma once

#include <string_view>

namespace dirudo::platform::linux_backend {

// Whether a signal with this interface, object path and first (so) path
// of its body (empty when it has none) is kept from libatspi.
bool keeps_from_libatspi(std::string_view interface, std::string_view path,
                         std::string_view object_path);

// Puts the filter on libatspi's connection to the accessibility bus; false
// when there is no bus. Called before atspi_init, on the thread that then
// dispatches the connection, so that the filter runs first.
bool guard_libatspi_from_gtk4();

}  // namespace dirudo::platform::linux_backend
