// An app that stops answering (SIGSTOP) costs one call timeout, not one per
// call: after the first timeout the service refuses that app's calls
// without contacting it, and reads it again once it answers.
#include <gtest/gtest.h>

#include <thread>

#include "accessibility_desktop.hpp"
#include "speakers/participants.hpp"

namespace dirudo::testing {
namespace {

using platform::ReadStatus;
using namespace std::chrono_literals;

TEST(HungApp, AfterOneTimeoutTheAppIsNotContactedAgain) {
  // Every read goes to the app: nothing is answered from what was read
  // before.
  const ScopedTreeCacheLimits limits({.text_max_age = 0s,
                                      .role_max_age = 0s,
                                      .children_check_after = 0s,
                                      .children_max_age = 0s,
                                      .extents_reuse = 0s});
  ParticipantsApp app;
  const platform::AxElementRef root = wait_for_application(app.pid(), std::chrono::seconds(20));
  ASSERT_TRUE(root) << linux_accessibility().unavailable_reason();
  ASSERT_EQ(speakers::scan_participants(linux_platform(), app.pid()).size(), 3u);

  app.pause();
  auto& ax = linux_accessibility();
  const auto before = ax.call_counts();
  EXPECT_TRUE(speakers::scan_participants(linux_platform(), app.pid()).empty());
  const auto after_scan = ax.call_counts();
  // One call ran into its timeout; the scan's later calls were refused.
  EXPECT_EQ(after_scan.timed_out - before.timed_out, 1u);
  EXPECT_GT(after_scan.refused, before.refused);

  // A further read is refused without a call going out.
  EXPECT_EQ(ax.copy_string_attribute(root, "AXRole").status, ReadStatus::Unreadable);
  const auto after_read = ax.call_counts();
  EXPECT_EQ(after_read.made, after_scan.made);
  EXPECT_EQ(after_read.refused, after_scan.refused + 1);
  // So is the next pass: nothing of it waits for the app.
  EXPECT_TRUE(speakers::scan_participants(linux_platform(), app.pid()).empty());
  EXPECT_EQ(ax.call_counts().timed_out, after_scan.timed_out);

  // Continued, the app is read again once its cool-off has passed.
  app.resume();
  std::size_t found = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (found != 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    found = speakers::scan_participants(linux_platform(), app.pid()).size();
  }
  EXPECT_EQ(found, 3u);
}

}  // namespace
}  // namespace dirudo::testing
