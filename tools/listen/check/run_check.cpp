#include "check/run_check.hpp"

#include <chrono>
#include <string>
#include <vector>

#include "check/backend.hpp"
#include "check/output_dir.hpp"
#include "check/report.hpp"
#if DIRUDO_HAVE_LINUX_BACKEND
#include "check/accessibility.hpp"
#include "check/apps.hpp"
#include "check/bounded.hpp"
#include "check/display.hpp"
#include "check/sound_server.hpp"
#endif

namespace dirudo::listen::check {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

#if DIRUDO_HAVE_LINUX_BACKEND
// Each server gets this long to answer; they are asked at once, so the
// whole check stays well inside 5 s even when every one of them hangs.
constexpr milliseconds kProbeLimit{1500};
// A probe whose own bounds failed it (a call with no bound of its own) is
// given up on here.
constexpr milliseconds kGiveUp{2000};
// Reading /proc is local, but a process stuck in the kernel can hold a read.
constexpr milliseconds kAppsGiveUp{1500};

std::string seconds(milliseconds limit) {
  const auto tenths = limit.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
}

Fact no_answer(const std::string& topic, const std::string& fix) {
  return {topic, Verdict::Missing, "no answer within " + seconds(kGiveUp), fix};
}

void append(std::vector<Fact>& facts, std::vector<Fact> more) {
  for (auto& fact : more) facts.push_back(std::move(fact));
}
#endif

}  // namespace

int run_check(const std::filesystem::path& output_dir, std::ostream& out) {
  std::vector<Fact> facts;
  facts.push_back(backend_fact_from_environment());
#if DIRUDO_HAVE_LINUX_BACKEND
  const auto start = Clock::now();
  Bounded<SoundServerState> sound([] { return probe_sound_server(kProbeLimit); });
  Bounded<DisplayState> display([] { return probe_display(kProbeLimit); });
  Bounded<AccessibilityState> accessibility([] { return probe_accessibility(kProbeLimit); });

  if (const auto state = sound.wait_until(start + kGiveUp)) {
    append(facts, sound_server_facts(*state, kProbeLimit));
  } else {
    facts.push_back(no_answer("sound server", "the server hangs: restart it (systemctl --user restart "
                                              "pipewire-pulse, or pulseaudio -k for PulseAudio)"));
  }
  if (const auto state = display.wait_until(start + kGiveUp)) {
    append(facts, display_facts(*state));
  } else {
    facts.push_back(no_answer("display", "the X server on DISPLAY hangs: restart the X session, or set "
                                         "DISPLAY to a running one"));
  }
  const auto a11y = accessibility.wait_until(start + kGiveUp);
  if (a11y) {
    append(facts, accessibility_facts(*a11y));
  } else {
    facts.push_back(no_answer("accessibility bus", "the session bus or the accessibility bus hangs: "
                                                   "log out and in again"));
  }

  AppContext context;
  if (a11y) {
    context.registered = a11y->registered;
    context.switch_on = a11y->switch_on;
  }
  context.places = LauncherPlaces::from_environment();
  context.here = ThisDesktop::from_environment();
  Bounded<std::vector<Fact>> apps(
      [context] { return app_facts(running_meeting_apps(context.here, context.proc), context); });
  if (auto found = apps.wait_until(Clock::now() + kAppsGiveUp)) {
    append(facts, std::move(*found));
  } else {
    facts.push_back({"meeting apps", Verdict::Missing,
                     "the process list could not be read within " + seconds(kAppsGiveUp),
                     "a process is stuck in the kernel; try again"});
  }
#endif
  facts.push_back(output_dir_fact(output_dir));
  print_report(facts, out);
  return check_exit_status(facts);
}

}  // namespace dirudo::listen::check
