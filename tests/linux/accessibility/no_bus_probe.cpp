// Asks the accessibility service for this process's app once, in an
// environment the test chose (no session bus, a dead one), and prints what
// came back: "element none" or "element found", then "reason <text>".
#include <unistd.h>

#include <iostream>

#include "platform/linux/accessibility/accessibility_service.hpp"

int main() {
  dirudo::platform::linux_backend::LinuxAccessibility ax;
  const auto element = ax.application_element(getpid());
  std::cout << (element ? "element found" : "element none") << "\n";
  std::cout << "reason " << ax.unavailable_reason() << std::endl;
  return 0;
}
