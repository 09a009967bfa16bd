// The ScreenCast portal's chooser on a GNOME test desktop (one started with
// screen_cast), answered as the person at the desktop would, through AT-SPI,
// by a helper process (share_chooser.py): libatspi connects once per
// process, and the test's own connection belongs to the library under test.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "child_process.hpp"
#include "wayland_desktop.hpp"

namespace dirudo::testing {

class ShareChooser {
 public:
  // Waits for the next chooser, selects the window whose title holds
  // `title`, makes sure "Remember this selection" is ticked when `remember`
  // and presses Share. Without `remember` the box stays as the chooser has
  // it: ticked whenever the app asked for a grant that persists (GTK 4.8's
  // check boxes cannot be toggled over AT-SPI). Throws std::runtime_error when the helper
  // cannot start (python3-pyatspi missing, say).
  static ShareChooser start(const WaylandDesktop& desktop, const std::string& title, bool remember);
  // Answers nothing: only watches for `period` whether a chooser shows.
  static ShareChooser watch(const WaylandDesktop& desktop, std::chrono::seconds period);

  // Waits until the helper is done. True when it pressed Share and the
  // chooser closed (start), or when its watch ended (watch); false when it
  // did not find what it needed, or `limit` passed first (it is ended then).
  bool wait_until_done(std::chrono::milliseconds limit);
  // Whether a chooser showed, as far as the helper has said.
  bool chooser_appeared() const { return chooser_appeared_; }
  // What the helper said and its errors, for failure messages.
  std::string log() const;

 private:
  ShareChooser(const WaylandDesktop& desktop, const std::vector<std::string>& arguments);

  bool watching_ = false;
  std::string log_path_;
  std::string said_;
  bool chooser_appeared_ = false;
  bool shared_ = false;
  std::optional<bool> done_;
  ChildProcess helper_;
};

}  // namespace dirudo::testing
