// Which accessibility-bus signals are kept from libatspi: those of GTK 4
// apps' objects, and nothing else (meeting apps' events and the bus's own
// signals reach it as before).
#include "platform/linux/accessibility/atspi_gtk4_guard.hpp"

#include <gtest/gtest.h>

namespace dirudo::platform::linux_backend {
namespace {

TEST(AtspiGtk4Guard, KeepsOnlyGtk4AppsSignalsFromLibatspi) {
  constexpr const char* kGtk4 = "/org/gtk/application/xdg_desktop_portal_gnome/a11y/385454e2";
  constexpr const char* kAtkBridge = "/org/a11y/atspi/accessible/1342";
  const struct {
    const char* interface;
    const char* path;
    const char* object;
    bool kept;
  } cases[] = {
      {"org.a11y.atspi.Event.Object", kGtk4, "", true},
      {"org.a11y.atspi.Event.Window", kGtk4, "", true},
      {"org.a11y.atspi.Event.Object", kAtkBridge, "", false},
      {"org.a11y.atspi.Cache", "/org/a11y/atspi/cache", kGtk4, true},
      {"org.a11y.atspi.Cache", "/org/a11y/atspi/cache", kAtkBridge, false},
      {"org.a11y.atspi.Cache", "/org/a11y/atspi/cache", "", false},
      // The bus's own: an app leaving must still reach libatspi.
      {"org.freedesktop.DBus", "/org/freedesktop/DBus", "", false},
      {"org.freedesktop.DBus", kGtk4, "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keeps_from_libatspi(c.interface, c.path, c.object), c.kept)
        << c.interface << " " << c.path << " " << c.object;
  }
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
