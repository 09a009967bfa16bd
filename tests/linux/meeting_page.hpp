// The Google Meet call of the tests' own that the browser fixtures open (on
// an X desktop, on a Wayland desktop): the page in examples/real_desktop/
// (participant tiles as accessible menu items, a speaking ring moving
// between them, a tone played, the microphone open), served from 127.0.0.1
// by its own server and opened through the same launcher that
// scripts/demo --real uses, so the flags cannot drift apart.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace dirudo::testing {

struct MeetingPageOptions {
  // The tiles, in page order; also their accessible names. The page takes
  // them as one comma-separated list, so a name holds no comma.
  std::vector<std::string> participants{"Alice", "Bob", "Carol"};
  // How long each participant keeps the speaking ring.
  std::chrono::seconds speaker_turn{4};
  // The page leaves the call by itself after this long (microphone and tone
  // stop, the title changes); zero: the call lasts until the window closes.
  std::chrono::seconds leave_after{0};
  // The tone the page plays (the others' voices), in Hz. A test that tells
  // it from the microphone's 440 Hz picks another.
  int tone_hz = 440;
  // The command that starts the browser, as a launcher's Exec line has it
  // (field codes dropped); only what a test run needs (no sandbox, its own
  // profile, the microphone granted) and the page are added. Empty:
  // Chromium with its page's accessibility on.
  std::vector<std::string> browser_command;
};

// The page's server, serving until it is stopped or destroyed.
class MeetingPageServer {
 public:
  // Starts the server (its errors go to `log_path`) and waits for its
  // address. Throws std::runtime_error when it does not come.
  MeetingPageServer(const MeetingPageOptions& options, const std::string& log_path);

  // The page's address, with the options in its query.
  const std::string& url() const { return url_; }
  void stop() { server_.stop(); }

  // The page's title, as its HTML says; the window's title contains it.
  static std::string title();

 private:
  ChildProcess server_;
  std::string url_;
};

// The launcher's variable for flags a fixture adds to whichever browser
// command runs (a DevTools port, the X11 platform on a Wayland desktop);
// words separated by spaces.
inline constexpr const char* kMoreBrowserFlagsVariable = "OPEN_IN_CHROMIUM_FLAGS";

// The command that opens `url` through the launcher, with `profile` as the
// browser's own directory and `options.browser_command` when given. The
// launcher execs the browser: the command's process is the browser's.
std::vector<std::string> open_in_chromium_command(const std::string& profile,
                                                  const std::string& url,
                                                  const MeetingPageOptions& options);

}  // namespace dirudo::testing
