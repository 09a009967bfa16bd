#include "support/spawn.hpp"

#include <system_error>
#include <thread>

#include "support/fatal.hpp"

namespace dirudo::support {

void spawn_detached(std::function<void()> body) {
  try {
    std::thread([body = std::move(body)]() mutable {
      if (auto text = catch_fatal([&] { body(); })) report_fatal_on_system_thread(*text);
    }).detach();
  } catch (const std::system_error&) {
    fatal(kSpawnFailedText);
  }
}

}  // namespace dirudo::support
