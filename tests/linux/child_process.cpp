/*
 * Starts a program with fork and exec, reads its standard output through a pipe, and ends and
 * reaps it by process ID. A second pipe lets start() tell a failed exec from a program that runs.
 * A positive pid_ means a child not yet reaped; running(), wait_exit() and stop() may each reap
 * it, and all go through reaped(), which clears pid_ and takes the ID out of the set that owned()
 * searches. That set is shared by the whole process under a mutex. Output read past a line's end
 * waits in buffered_ for the next reader.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace dirudo::testing {

namespace {

// The map keeps one entry per name, so `extra` replaces an inherited variable rather than adding a
// second one. Only the first '=' splits: "A=b=c" gives the name A and the value "b=c".
std::vector<std::string> merged_environment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> all;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    if (eq != std::string::npos) all[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  for (const auto& [k, v] : extra) all[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : all) out.push_back(k + "=" + v);
  return out;
}

std::mutex g_owned_mutex;
std::set<pid_t> g_owned;

// The pointers borrow from `strings`, which must outlive them unchanged. The closing null is how
// exec finds the end of the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

ChildProcess ChildProcess::start(const std::vector<std::string>& argv,
                                 const std::map<std::string, std::string>& environment,
                                 const std::string& log_path) {
  // Both arrays are complete before the fork, since allocating memory in the child could hang on a
  // lock that another thread held at that moment.
  std::vector<std::string> args = argv;
  std::vector<std::string> env = merged_environment(environment);
  auto arg_pointers = pointers(args);
  auto env_pointers = pointers(env);
  int out[2];
  int exec_error[2];  // closed by a successful exec; otherwise carries errno
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(exec_error, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec. The child dies with the test
    // program, even one that a sanitizer ends abruptly.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before the prctl would send no death signal; the changed parent ID shows
    // that case.
    if (getppid() != parent) _exit(127);
    dup2(out[1], STDOUT_FILENO);
    const int null = open("/dev/null", O_RDONLY);
    if (null >= 0) dup2(null, STDIN_FILENO);
    if (!log_path.empty()) {
      const int log = open(log_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      if (log >= 0) dup2(log, STDERR_FILENO);
    }
    // The child starts with no signal blocked, whatever the test's threads do.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvpe(arg_pointers[0], arg_pointers.data(), env_pointers.data());
    const int error = errno;
    [[maybe_unused]] const ssize_t written = write(exec_error[1], &error, sizeof error);
    _exit(127);
  }
  close(out[1]);
  // The parent has to drop its own writing end, or the read below would never see the end of the
  // pipe after a successful exec.
  close(exec_error[1]);
  if (pid < 0) {
    close(out[0]);
    close(exec_error[0]);
    throw std::runtime_error("cannot fork for " + args[0]);
  }
  int error = 0;
  // Blocks until the exec succeeds (0 bytes, the pipe closed) or fails (the child's errno
  // arrives).
  const ssize_t got = read(exec_error[0], &error, sizeof error);
  close(exec_error[0]);
  ChildProcess child;
  child.pid_ = pid;
  {
    // Registered before the failure check, so that reaping a child whose exec failed also finds
    // its ID here.
    const std::lock_guard lock(g_owned_mutex);
    g_owned.insert(pid);
  }
  child.output_fd_ = out[0];
  if (got > 0) {
    child.wait_exit(std::chrono::seconds(5));
    throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(error));
  }
  return child;
}

ChildProcess::~ChildProcess() {
  stop();
  if (output_fd_ >= 0) close(output_fd_);
}

// The source is left with -1 in both fields, so its destructor neither signals the child nor
// closes the pipe.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      output_fd_(std::exchange(other.output_fd_, -1)),
      buffered_(std::move(other.buffered_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    stop();
    if (output_fd_ >= 0) close(output_fd_);
    pid_ = std::exchange(other.pid_, -1);
    output_fd_ = std::exchange(other.output_fd_, -1);
    buffered_ = std::move(other.buffered_);
  }
  return *this;
}

// Finding the child ended reaps it here, so a later wait_exit() returns nothing and the exit
// status is lost.
bool ChildProcess::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped();
    return false;
  }
  return true;
}

// Lines before the match are consumed, and so is the match itself. One deadline covers them all,
// however many lines arrive.
bool ChildProcess::wait_for_line(const std::string& line, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    const std::optional<std::string> got = read_line(std::max(left, std::chrono::milliseconds(0)));
    if (!got) return false;
    if (*got == line) return true;
  }
}

// A line already buffered is returned even with a limit of 0. An unfinished last line stays in
// buffered_, where read_all_output() still finds it.
std::optional<std::string> ChildProcess::read_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    if (const std::size_t end = buffered_.find('\n'); end != std::string::npos) {
      std::string got = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return got;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || output_fd_ < 0) return std::nullopt;
    pollfd p{output_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
    char chunk[512];
    const ssize_t n = read(output_fd_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

// Has no time limit: it blocks while any process, including one the child started, holds the
// pipe's writing end.
std::string ChildProcess::read_all_output() {
  std::string all = std::exchange(buffered_, {});
  char chunk[512];
  ssize_t n;
  while (output_fd_ >= 0 && (n = read(output_fd_, chunk, sizeof chunk)) > 0) {
    all.append(chunk, static_cast<std::size_t>(n));
  }
  return all;
}

std::optional<int> ChildProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (pid_ > 0) {
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped();
      // A death by signal is reported as 128 plus its number, as shells do: SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return std::nullopt;
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Tests whether a status came back, not its value, so an exit status of 0 counts as ended.
  if (wait_exit(grace)) return;
  kill(pid_, SIGKILL);
  int status = 0;
  waitpid(pid_, &status, 0);
  reaped();
}

// Call only after waitpid has returned the child. From then on the system may give the ID to
// another process, which must be neither signalled nor reported as owned.
void ChildProcess::reaped() {
  const std::lock_guard lock(g_owned_mutex);
  g_owned.erase(pid_);
  pid_ = -1;
}

bool ChildProcess::owned(pid_t pid) {
  const std::lock_guard lock(g_owned_mutex);
  return g_owned.count(pid) != 0;
}

}  // namespace dirudo::testing
