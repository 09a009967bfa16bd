// The role names the logic above the seam compares ("AXMenuItem",
// "AXStaticText", ...) for AT-SPI's roles. Several AT-SPI roles fold into one
// name: every kind of menu item is a participant entry, and both GTK's
// labels and browsers' static text nodes are static texts.
#pragma once

#include <atspi/atspi.h>

#include <string>

namespace dirudo::platform::linux_backend {

// The name for `role`; a role with no counterpart keeps AT-SPI's own name
// ("push button"), which matches none of the names the logic looks for.
std::string ax_role_name(AtspiRole role);

}  // namespace dirudo::platform::linux_backend
