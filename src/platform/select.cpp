#include "platform/select.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/sim/sim_platform.hpp"
#if DIRUDO_HAVE_LINUX_BACKEND
#include "platform/linux/linux_platform.hpp"
#endif
#include "support/fatal.hpp"

namespace dirudo::platform {

// The real desktop wherever this build has one.
const char* default_backend_name() {
#if DIRUDO_HAVE_LINUX_BACKEND
  return "linux";
#else
  return "sim";
#endif
}

const char* available_backends() {
#if DIRUDO_HAVE_LINUX_BACKEND
  return "sim, linux";
#else
  return "sim";
#endif
}

PlatformResult make_platform(const std::string& backend, const std::string& scenario_path) {
  const std::string name = backend.empty() ? default_backend_name() : backend;
#if DIRUDO_HAVE_LINUX_BACKEND
  if (name == "linux") {
    if (!scenario_path.empty()) {
      return std::string(kScenarioVariable) + ": a scenario plays only on the sim backend";
    }
    return linux_backend::make_linux_platform();
  }
#endif
  if (name != "sim") {
    return std::string(kPlatformVariable) + ": unknown backend \"" + name +
           "\" (this build has: " + available_backends() + ")";
  }
  if (scenario_path.empty()) return sim::make_sim_platform();
  auto scenario = sim::load_scenario(scenario_path);
  if (auto* refused = std::get_if<std::string>(&scenario)) return *refused;
  return sim::make_sim_platform(std::get<sim::Scenario>(std::move(scenario)));
}

namespace {
std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}
}  // namespace

PlatformResult platform_from_environment() {
  std::string backend = environment(kPlatformVariable);
  const std::string scenario = environment(kScenarioVariable);
  // A scenario only makes sense on the scripted desktop.
  if (backend.empty() && !scenario.empty()) backend = "sim";
  return make_platform(backend, scenario);
}

std::shared_ptr<Platform> process_platform() {
  static std::mutex mutex;
  static PlatformResult chosen;
  static bool made = false;
  std::lock_guard lock(mutex);
  if (!made) {
    chosen = platform_from_environment();
    made = true;
    if (auto* platform = std::get_if<std::shared_ptr<Platform>>(&chosen)) {
      // Said once per process, so that a host that sees no meeting tells why.
      for (const std::string& missing : (*platform)->missing_services()) {
        std::fprintf(stderr, "dirudo: the %s desktop cannot see %s\n", (*platform)->backend_name(),
                     missing.c_str());
      }
      std::fflush(stderr);
    }
  }
  if (auto* refused = std::get_if<std::string>(&chosen)) support::fatal(*refused);
  return std::get<std::shared_ptr<Platform>>(chosen);
}

}  // namespace dirudo::platform
