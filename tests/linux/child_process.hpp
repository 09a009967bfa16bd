// A program the tests start and end themselves, by its process ID.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace dirudo::testing {

class ChildProcess {
 public:
  ChildProcess() = default;
  // Starts `argv[0]` (a path, or a name looked up in PATH) with the test's
  // environment plus `environment`; standard output goes to a pipe that
  // wait_for_line reads, standard error to `log_path` when given.
  static ChildProcess start(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment = {},
                            const std::string& log_path = {});
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for `line` on the child's standard output; false when the child
  // ends or `limit` passes first.
  bool wait_for_line(const std::string& line, std::chrono::milliseconds limit);
  // The next line of standard output; nothing when the child ends or
  // `limit` passes first.
  std::optional<std::string> read_line(std::chrono::milliseconds limit);
  // Everything the child wrote on standard output until it closed it.
  std::string read_all_output();
  // SIGTERM, then SIGKILL if it has not ended after `grace`; reaps it.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  // Reaps the child once it ends by itself; its exit status.
  std::optional<int> wait_exit(std::chrono::milliseconds limit);
  // Whether a live ChildProcess of this program owns `pid`.
  static bool owned(pid_t pid);

 private:
  void reaped();

  pid_t pid_ = -1;
  int output_fd_ = -1;
  std::string buffered_;
};

}  // namespace dirudo::testing
