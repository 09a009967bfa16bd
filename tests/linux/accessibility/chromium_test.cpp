// The participant scan over Chromium's tree: a page with ARIA menu items
// named by their aria-label, read through the accessibility bus as a meeting
// page's participant list would be, and kept current as the page changes.
#include <gtest/gtest.h>

#include <thread>

#include "accessibility_desktop.hpp"
#include "fixture_files.hpp"
#include "speakers/participants.hpp"

namespace dirudo::testing {
namespace {

const char* const kPage = R"(<!doctype html>
<html><head><title>Participants page</title><style>
  body { margin: 0; }
  .tile { position: absolute; width: 200px; height: 120px; background: #446; }
</style></head><body>
  <div class="tile" role="menuitem" aria-label="Dana Moss, muted" style="left: 40px; top: 60px"></div>
  <div class="tile" role="menuitem" aria-label="Eli Fox, speaking, Context menu" style="left: 300px; top: 60px"></div>
  <div class="tile" role="menuitem" aria-label="   " style="left: 40px; top: 240px"></div>
</body></html>
)";

// Chromium on the test desktop, showing `html`; ended (with what it left
// behind) when destroyed.
class PageInChromium {
 public:
  explicit PageInChromium(const std::string& html) {
    require_program("chromium", "chromium");
    directory_ = make_directory("chromium");
    write_file(directory_ + "/page.html", html);
    auto environment = desktop().client_environment();
    // Without it Chromium does not register on the accessibility bus at all.
    environment["ACCESSIBILITY_ENABLED"] = "1";
    browser_ = ChildProcess::start(
        {"chromium", "--no-sandbox", "--user-data-dir=" + directory_ + "/profile",
         "--no-first-run", "--force-renderer-accessibility", "--window-position=100,80",
         "--window-size=800,600", "file://" + directory_ + "/page.html"},
        environment, directory_ + "/chromium.log");
  }
  ~PageInChromium() {
    browser_.stop();
    end_adopted_processes_but_accessibility_bus();
    remove_directory(directory_);
  }

  const std::string& directory() const { return directory_; }

  std::vector<speakers::Participant> scan() {
    return speakers::scan_participants(linux_platform(), browser_.pid());
  }
  // Scans until `done` holds of what is found, or 40 s have passed (the
  // tiles appear about a second after launch on an idle machine).
  template <class Done>
  std::vector<speakers::Participant> scan_until(Done done) {
    std::vector<speakers::Participant> found;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (!done(found) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      found = scan();
    }
    return found;
  }

 private:
  std::string directory_;
  ChildProcess browser_;
};

std::vector<std::string> names(const std::vector<speakers::Participant>& found) {
  std::vector<std::string> out;
  for (const auto& p : found) out.push_back(p.name);
  return out;
}

TEST(Chromium, TheScanReadsTheAriaMenuItems) {
  PageInChromium page(kPage);
  const std::vector<speakers::Participant> found =
      page.scan_until([](const auto& found) { return found.size() >= 2; });

  ASSERT_EQ(found.size(), 2u) << "Chromium's tiles never appeared: "
                              << linux_accessibility().unavailable_reason();
  EXPECT_EQ(found[0].name, "Dana Moss");
  EXPECT_EQ(found[1].name, "Eli Fox");
  for (const auto& p : found) {
    EXPECT_EQ(p.width, 200);
    EXPECT_EQ(p.height, 120);
  }
  // Screen coordinates: the page's offsets hold between the tiles, and the
  // window's placement moves both away from the origin.
  EXPECT_EQ(found[1].x - found[0].x, 260);
  EXPECT_EQ(found[1].y, found[0].y);
  EXPECT_GE(found[0].x, 100 + 40);
  EXPECT_GE(found[0].y, 80 + 60);
}

// The same tiles; once the window is made wider than Chromium opened it,
// Dana is renamed (an event says so) and Finn joins (found when the lists
// are checked), as on a meeting page.
const char* const kChangingPage = R"(<!doctype html>
<html><head><title>Changing page</title><style>
  body { margin: 0; }
  .tile { position: absolute; width: 200px; height: 120px; background: #446; }
</style></head><body>
  <div id="dana" class="tile" role="menuitem" aria-label="Dana Moss, muted" style="left: 40px; top: 60px"></div>
  <div class="tile" role="menuitem" aria-label="Eli Fox, speaking" style="left: 300px; top: 60px"></div>
  <script>
    addEventListener("resize", () => {
      if (innerWidth < 900 || document.getElementById("finn")) return;
      document.getElementById("dana").setAttribute("aria-label", "Dana Hill, muted");
      const finn = document.createElement("div");
      finn.id = "finn";
      finn.className = "tile";
      finn.setAttribute("role", "menuitem");
      finn.setAttribute("aria-label", "Finn Gray");
      finn.style.left = "40px";
      finn.style.top = "240px";
      document.body.appendChild(finn);
    });
  </script>
</body></html>
)";

TEST(Chromium, ThePagesChangesAreFound) {
  using namespace std::chrono_literals;
  // A text is not read again unless an event says it changed; a list of
  // children is checked every 2 s (Chromium tells of no change of them),
  // and read again only when other children are listed.
  const ScopedTreeCacheLimits limits({.text_max_age = 24h,
                                      .role_max_age = 24h,
                                      .children_check_after = 2s,
                                      .children_max_age = 24h,
                                      .extents_reuse = 40ms,
                                      .unused_drop = 24h});
  require_program("wmctrl", "wmctrl");
  PageInChromium page(kChangingPage);
  const std::vector<std::string> before{"Dana Moss", "Eli Fox"};
  ASSERT_EQ(names(page.scan_until([&](const auto& found) { return names(found) == before; })),
            before)
      << linux_accessibility().unavailable_reason();

  ChildProcess resize = ChildProcess::start(
      {"wmctrl", "-r", "Changing page", "-e", "0,-1,-1,1000,640"}, desktop().client_environment(),
      page.directory() + "/wmctrl.log");
  ASSERT_EQ(resize.wait_exit(10s), 0) << "wmctrl could not resize Chromium's window";
  const std::vector<std::string> after{"Dana Hill", "Eli Fox", "Finn Gray"};
  EXPECT_EQ(names(page.scan_until([&](const auto& found) { return names(found) == after; })),
            after);
}

}  // namespace
}  // namespace dirudo::testing
