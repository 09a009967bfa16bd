// dirudo-listen as a user runs it on the test desktop: a child process of
// the test, its JSON event lines read from standard output, its notices
// (standard error) kept in a file of its own. Ended by its ID.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace dirudo::testing {

using ListenEvents = std::vector<nlohmann::json>;

// A run of `dirudo-listen ARGUMENTS` to its end.
struct ListenResult {
  int status = -1;
  std::string out;
  std::string err;
};
ListenResult run_listen(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment);

class ListenProcess {
 public:
  // Starts `dirudo-listen --json ARGUMENTS` with the test's environment
  // plus `environment`.
  ListenProcess(const std::vector<std::string>& arguments,
                const std::map<std::string, std::string>& environment);
  ~ListenProcess();
  ListenProcess(const ListenProcess&) = delete;
  ListenProcess& operator=(const ListenProcess&) = delete;

  // Reads events until those so far satisfy `done`; false when the program
  // ends or `limit` passes first.
  bool wait_until(const std::function<bool(const ListenEvents&)>& done,
                  std::chrono::milliseconds limit);
  // Waits until its standard error holds `text`.
  bool wait_for_notice(const std::string& text, std::chrono::milliseconds limit);
  const ListenEvents& events() const { return events_; }
  std::string notices() const;
  // The events and notices so far, for a failure message.
  std::string describe() const;
  // SIGTERM, as a user's Ctrl-C ends it; its exit status, or nothing when
  // it did not end within `limit`.
  std::optional<int> stop(std::chrono::milliseconds limit);

 private:
  std::string directory_;
  ChildProcess process_;
  ListenEvents events_;
};

}  // namespace dirudo::testing
