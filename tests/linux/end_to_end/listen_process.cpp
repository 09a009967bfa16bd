/*
 * Runs the program named by DIRUDO_LISTEN as a child, either once to its end with its output
 * collected, or in the background while a test waits on it. Each run keeps standard error in a
 * file in its own directory, which goes when the run is over. Events are taken from the child only
 * inside wait_until, so events() and describe() show nothing newer than the last such wait.
 */
#include "listen_process.hpp"

#include <signal.h>

#include <sstream>
#include <thread>

#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

const std::string kListen = DIRUDO_LISTEN;

std::vector<std::string> command(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{kListen};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return argv;
}

}  // namespace

ListenResult run_listen(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment) {
  const std::string directory = make_directory("listen-run");
  ListenResult result;
  {
    ChildProcess p = ChildProcess::start(command(arguments), environment, directory + "/stderr");
    result.out = p.read_all_output();
    // The 60 seconds start once the output has ended; -1 stands for no exit status.
    result.status = p.wait_exit(std::chrono::seconds(60)).value_or(-1);
  }
  result.err = read_file(directory + "/stderr");
  remove_directory(directory);
  return result;
}

ListenProcess::ListenProcess(const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment)
    : directory_(make_directory("listen")) {
  std::vector<std::string> json_arguments{"--json"};
  json_arguments.insert(json_arguments.end(), arguments.begin(), arguments.end());
  process_ = ChildProcess::start(command(json_arguments), environment, directory_ + "/stderr");
}

ListenProcess::~ListenProcess() {
  // Stopped first, since its standard error goes to a file in the directory.
  process_.stop();
  remove_directory(directory_);
}

bool ListenProcess::wait_until(const std::function<bool(const ListenEvents&)>& done,
                               std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done(events_)) {
    // One deadline covers all lines: with a limit of 5 s and a line read after 4 s, the next read
    // gets about 1 s.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    const auto line = process_.read_line(left);
    if (!line) return false;
    events_.push_back(nlohmann::json::parse(*line));
  }
  return true;
}

bool ListenProcess::wait_for_notice(const std::string& text, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Polls the file and reads no events meanwhile.
  while (notices().find(text) == std::string::npos) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::string ListenProcess::notices() const { return read_file(directory_ + "/stderr"); }

std::string ListenProcess::describe() const {
  std::ostringstream out;
  out << "dirudo-listen's events:\n";
  for (const auto& e : events_) out << "  " << e.dump() << "\n";
  out << "its notices:\n" << notices();
  return out.str();
}

std::optional<int> ListenProcess::stop(std::chrono::milliseconds limit) {
  // The check matters because kill with process ID 0 would signal the test's own process group.
  if (process_.pid() > 0) ::kill(process_.pid(), SIGTERM);
  return process_.wait_exit(limit);
}

}  // namespace dirudo::testing
