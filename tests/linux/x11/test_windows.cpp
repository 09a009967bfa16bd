/*
 * Runs the test program as a child process and steers it over a FIFO, so that a test can make and
 * change real X windows. The child answers on its output: a ready line that carries the window
 * number, then a done line for each command. Commands therefore take effect in the order a test
 * gives them. What the window list shows may lag behind, so the wait functions poll it until a
 * condition holds or a deadline passes.
 */
#include "test_windows.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace dirudo::testing {

namespace {

// Limits for a test that would otherwise hang, wide enough for a loaded
// machine under a sanitizer.
constexpr std::chrono::seconds kWindowWait{30};
constexpr std::chrono::seconds kMirrorWait{20};

// Together with the process id this keeps FIFO names apart, both among the windows of one test
// program and between programs that use the same directory.
int g_fifo_count = 0;

}  // namespace

XDesktop& shared_desktop() {
  // Built on the first call and kept until the program exits, so a test that never asks for it
  // starts no desktop.
  static XDesktop desktop;
  return desktop;
}

std::string TestWindow::program_path() { return DIRUDO_TEST_WINDOW; }

TestWindow::TestWindow(const XDesktop& desktop, std::vector<std::string> arguments,
                       const std::string& program) {
  fifo_ = desktop.directory() + "/window-" + std::to_string(getpid()) + "-" +
          std::to_string(++g_fifo_count);
  // The FIFO must exist before the child starts, because its path is handed over on the command
  // line.
  if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("cannot make " + fifo_);
  std::vector<std::string> argv{program.empty() ? program_path() : program, "--commands", fifo_};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  process_ = ChildProcess::start(argv, desktop.client_environment(),
                                 desktop.directory() + "/windows.log");
  const std::optional<std::string> ready = process_.read_line(kWindowWait);
  // The position argument 0 makes rfind a prefix test. From "ready 4194305", substr(6) leaves
  // "4194305", which becomes the window number.
  if (!ready || ready->rfind("ready ", 0) != 0) {
    throw std::runtime_error("dirudo_test_window did not come up (see " + desktop.directory() +
                             "/windows.log)");
  }
  number_ = static_cast<std::int32_t>(std::stol(ready->substr(6)));
}

TestWindow::~TestWindow() {
  // The child is stopped first, while the FIFO it reads still has its name.
  process_.stop();
  unlink(fifo_.c_str());
}

void TestWindow::command(const std::string& line) {
  {
    // The window holds the FIFO open for reading, so this does not block.
    FILE* f = std::fopen(fifo_.c_str(), "w");
    if (!f) throw std::runtime_error("cannot open " + fifo_);
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
  if (!process_.wait_for_line("done", kWindowWait)) {
    throw std::runtime_error("the test window did not do \"" + line + "\"");
  }
}

bool wait_for_list(platform::Windows& windows, platform::WindowListOption option,
                   const std::function<bool(const std::vector<platform::RawWindow>&)>& done) {
  const auto deadline = std::chrono::steady_clock::now() + kMirrorWait;
  for (;;) {
    const auto list = windows.copy_window_list(option);
    if (list && done(*list)) return true;
    // The deadline is looked at only after a read, so the list is read at least once. A read that
    // gives no list counts as not done yet and is tried again.
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::optional<platform::RawWindow> wait_for_window(
    platform::Windows& windows, platform::WindowListOption option,
    const std::function<bool(const platform::RawWindow&)>& found) {
  std::optional<platform::RawWindow> result;
  wait_for_list(windows, option, [&](const std::vector<platform::RawWindow>& list) {
    for (const auto& w : list) {
      if (found(w)) {
        // Copied out, because the list lives only for this round of polling.
        result = w;
        return true;
      }
    }
    return false;
  });
  return result;
}

int position_of(const std::vector<platform::RawWindow>& list, std::int32_t number) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].number.is_ok() && list[i].number.value == number) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace dirudo::testing
