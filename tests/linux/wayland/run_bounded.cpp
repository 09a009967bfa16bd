#include "run_bounded.hpp"

#include <algorithm>

#include "child_process.hpp"

namespace dirudo::testing {

BoundedRun run_bounded(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment,
                       const std::string& log_path, std::chrono::milliseconds limit) {
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto left = [&] {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                         deadline - std::chrono::steady_clock::now()));
  };
  ChildProcess program = ChildProcess::start(argv, environment, log_path);
  BoundedRun run;
  while (std::optional<std::string> line = program.read_line(left())) {
    run.output += *line + "\n";
  }
  run.status = program.wait_exit(left());
  if (run.status) {
    // Ended, so its output is closed (none of these helpers leaves a
    // process behind holding it): what is left is a last line without its
    // newline.
    run.output += program.read_all_output();
  } else {
    program.stop(milliseconds(500));
  }
  return run;
}

}  // namespace dirudo::testing
