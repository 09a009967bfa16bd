// The participant scan over Chromium's tree: a page with ARIA menu items
// named by their aria-label, read through the accessibility bus as a meeting
// page's participant list would be.
#include <gtest/gtest.h>

#include "accessibility_desktop.hpp"
#include "fixture_files.hpp"
#include <thread>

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

TEST(Chromium, TheScanReadsTheAriaMenuItems) {
  require_program("chromium", "chromium");
  const std::string directory = make_directory("chromium");
  write_file(directory + "/page.html", kPage);
  auto environment = desktop().client_environment();
  // Without it Chromium does not register on the accessibility bus at all.
  environment["ACCESSIBILITY_ENABLED"] = "1";
  ChildProcess browser = ChildProcess::start(
      {"chromium", "--no-sandbox", "--user-data-dir=" + directory + "/profile", "--no-first-run",
       "--force-renderer-accessibility", "--window-position=100,80", "--window-size=800,600",
       "file://" + directory + "/page.html"},
      environment, directory + "/chromium.log");

  // The tiles appear about a second after launch.
  std::vector<speakers::Participant> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
  while (found.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    found = speakers::scan_participants(linux_platform(), browser.pid());
  }
  browser.stop();
  end_adopted_processes();
  remove_directory(directory);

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

}  // namespace
}  // namespace dirudo::testing
