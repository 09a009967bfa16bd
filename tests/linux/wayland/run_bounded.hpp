// Running a helper program to its end, never longer than a limit: every
// wait on an outside program is bounded.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dirudo::testing {

struct BoundedRun {
  // The exit status; nothing when the program was ended at the limit.
  std::optional<int> status;
  // Its standard output.
  std::string output;
  bool succeeded() const { return status == 0; }
};

// Runs `argv` with `environment` added (standard error appended to
// `log_path`) until it ends; ends it when `limit` passes first.
BoundedRun run_bounded(const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment,
                       const std::string& log_path, std::chrono::milliseconds limit);

}  // namespace dirudo::testing
