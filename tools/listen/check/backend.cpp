/*
 * Predicts which desktop backend a run would pick from two environment values and the build's
 * list, and says whether it sees the real desktop. The decision depends only on its arguments and
 * the build, and a thin wrapper supplies the values from the environment.
 */
#include "check/backend.hpp"

#include <cstdlib>
#include <string_view>

#include "platform/select.hpp"

namespace dirudo::listen::check {

namespace {

constexpr std::string_view kReal = "linux";

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// A platform value wins over a scenario, and a scenario over the build's default. With no platform
// and any scenario, `chosen` is "sim" and `why` names the scenario variable. Only the real backend
// without a scenario gives Ok.
Fact backend_fact(const std::string& platform, const std::string& scenario) {
  using platform::kPlatformVariable;
  using platform::kScenarioVariable;
  Fact fact{"backend", Verdict::Ok, {}, {}};
  const std::string available = platform::available_backends();
  const bool has_real = available.find(kReal) != std::string::npos;
  const std::string chosen =
      !platform.empty() ? platform : (!scenario.empty() ? "sim" : platform::default_backend_name());
  const std::string why = !platform.empty() ? std::string(kPlatformVariable) + "=" + platform
                          : !scenario.empty()
                              ? std::string(kScenarioVariable) + " is set"
                              : std::string("the build's default");
  if (chosen == kReal && has_real) {
    // A scenario can be set here only if the platform was named explicitly, since on its own it
    // would have chosen "sim".
    if (!scenario.empty()) {
      fact.verdict = Verdict::Missing;
      fact.text = "linux (" + why + "), but " + kScenarioVariable +
                  " is set too, and a scenario plays only on the sim backend: no listener would start";
      fact.fix = std::string("unset ") + kScenarioVariable;
      return fact;
    }
    fact.text = "linux, the real desktop (" + why + ")";
    return fact;
  }
  // Whatever is left cannot see this desktop, so the cases below differ only in text and fix.
  fact.verdict = Verdict::Missing;
  if (chosen == "sim") {
    fact.text = "sim, a scripted desktop (" + why + "): meetings on this desktop are not seen";
    // Either variable can have led to "sim", so the fix names both.
    fact.fix = has_real ? std::string("unset ") + kPlatformVariable + " and " + kScenarioVariable
                        : "this build has no real desktop backend: install libpulse-dev, "
                          "libxcb1-dev and libatspi2.0-dev and build again";
  } else {
    // Also reached when "linux" was chosen but this build lacks it.
    fact.text = "\"" + chosen + "\" (" + why + ") is not a backend of this build (it has: " +
                available + ")";
    fact.fix = has_real ? std::string("unset ") + kPlatformVariable + " or set it to linux"
                        : std::string("unset ") + kPlatformVariable;
  }
  return fact;
}

Fact backend_fact_from_environment() {
  return backend_fact(environment(platform::kPlatformVariable),
                      environment(platform::kScenarioVariable));
}

}  // namespace dirudo::listen::check
