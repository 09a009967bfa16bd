// The desktop's accessibility switch as the accessibility bus's launcher
// keeps it: org.a11y.Status IsEnabled on the session bus. Toolkits that
// follow the desktop (GTK, Firefox, Qt) read it.
#pragma once

#include "launchers/accessible_launchers.hpp"

namespace dirudo::listen {

class BusAccessibilitySwitch : public AccessibilitySwitch {
 public:
  std::optional<bool> is_on() override;
  bool turn(bool on) override;
};

}  // namespace dirudo::listen
