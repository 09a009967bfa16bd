#include "support/fatal.hpp"

#include <cstdio>

namespace dirudo::support {

void fatal(std::string text) { throw FatalError(std::move(text)); }

void report_fatal_on_system_thread(const std::string& text) noexcept {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
}

}  // namespace dirudo::support
