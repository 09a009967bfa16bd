/*
 * Runs a Python helper on the desktop and turns the lines it prints into a verdict. The factories
 * choose the helper's arguments and the constructor launches it, but its output is read in
 * wait_until_done, so chooser_appeared() stays false until that has been called.
 */
#include "share_chooser.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "fixture_files.hpp"

namespace dirudo::testing {

namespace {

// A fresh log in the desktop's directory for each helper.
std::string new_log(const std::string& directory) {
  std::string path = directory + "/share-chooser-XXXXXX.log";
  // mkstemps fills in the X's in place and has to be told the length of the ending to keep, 4 for
  // ".log".
  const int fd = mkstemps(path.data(), 4);
  if (fd < 0) throw std::runtime_error("cannot create a log in " + directory);
  close(fd);
  return path;
}

}  // namespace

ShareChooser::ShareChooser(const WaylandDesktop& desktop, const std::vector<std::string>& arguments)
    : log_path_(new_log(desktop.directory())) {
  // Debian's python3, which has pyatspi (a developer's PATH may have
  // another).
  require_program("/usr/bin/python3", "python3");
  std::vector<std::string> argv{"/usr/bin/python3", DIRUDO_SHARE_CHOOSER};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  helper_ =
      ChildProcess::start(desktop.client_command(argv), desktop.client_environment(), log_path_);
}

ShareChooser ShareChooser::start(const WaylandDesktop& desktop, const std::string& title,
                                 bool remember) {
  std::vector<std::string> arguments{"answer", title};
  if (remember) arguments.push_back("--remember");
  return ShareChooser(desktop, arguments);
}

ShareChooser ShareChooser::watch(const WaylandDesktop& desktop, std::chrono::seconds period) {
  ShareChooser chooser(desktop, {"watch", "--limit", std::to_string(period.count())});
  chooser.watching_ = true;
  return chooser;
}

bool ShareChooser::wait_until_done(std::chrono::milliseconds limit) {
  // The first verdict is final, a timeout included: later calls return it whatever their limit.
  if (done_) return *done_;
  using std::chrono::milliseconds;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // One deadline covers reading and exit: of 1000 ms, 700 spent reading leave 300 for the exit.
  // Past the deadline it gives 0, not a negative wait.
  const auto left = [&] {
    return std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(
                                         deadline - std::chrono::steady_clock::now()));
  };
  while (const std::optional<std::string> line = helper_.read_line(left())) {
    said_ += *line + "\n";
    if (*line == "chooser") chooser_appeared_ = true;
    if (*line == "shared") shared_ = true;
  }
  const std::optional<int> status = helper_.wait_exit(left());
  if (!status) {
    helper_.stop();
    said_ += "(ended: not done within " + std::to_string(limit.count()) + " ms)\n";
    done_ = false;
  } else {
    // Exit status 0 is enough for a watch; an answer also needs the "shared" line.
    done_ = *status == 0 && (watching_ || shared_);
  }
  return *done_;
}

std::string ShareChooser::log() const {
  return "share_chooser.py said:\n" + said_ + "and on standard error (" + log_path_ + "):\n" +
         read_file(log_path_);
}

}  // namespace dirudo::testing
