/*
 * Runs a Python helper as a client of the test's desktop, with a time limit, and turns its output
 * into frames. The helper prints one frame a line: PID, tab, title.
 */
#include "accessible_frames.hpp"

#include <sstream>
#include <stdexcept>

#include "fixture_files.hpp"
#include "run_bounded.hpp"

namespace dirudo::testing {

std::vector<AccessibleFrame> accessible_frames(const WaylandDesktop& desktop,
                                               std::chrono::milliseconds limit) {
  // Debian's python3, which has pyatspi (a developer's PATH may have
  // another).
  require_program("/usr/bin/python3", "python3");
  const BoundedRun run =
      run_bounded(desktop.client_command({"/usr/bin/python3", DIRUDO_ACCESSIBLE_FRAMES_HELPER}),
                  desktop.client_environment(), desktop.log_path(), limit);
  if (!run.succeeded()) {
    // A run without a status is one that hit the limit, which gives the message its second
    // wording.
    throw std::runtime_error(
        std::string("cannot list the accessible frames (python3-pyatspi is needed): the helper ") +
        (run.status ? "failed" : "did not answer in time") + " (see " + desktop.log_path() + ")");
  }
  std::vector<AccessibleFrame> frames;
  std::istringstream lines(run.output);
  std::string line;
  while (std::getline(lines, line)) {
    // Only the first tab separates, so a title may contain tabs itself. Lines without one are
    // skipped.
    const auto tab = line.find('\t');
    if (tab == std::string::npos) continue;
    try {
      // std::stol throws when the text before the tab is no number, and that drops this line
      // alone.
      frames.push_back({static_cast<pid_t>(std::stol(line.substr(0, tab))), line.substr(tab + 1)});
    } catch (const std::exception&) {
      // Not a frame's line.
    }
  }
  return frames;
}

}  // namespace dirudo::testing
