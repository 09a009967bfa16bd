#include "platform/select.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dirudo::platform {
namespace {

TEST(BackendSelection, TheRealDesktopIsTheDefaultWhereBuilt) {
#if DIRUDO_HAVE_LINUX_BACKEND
  EXPECT_STREQ(default_backend_name(), "linux");
#else
  EXPECT_STREQ(default_backend_name(), "sim");
#endif
}

TEST(BackendSelection, SimWithoutAScenarioIsTheEmptyDesktopThatSeesEverything) {
  auto made = make_platform("sim", "");
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Platform>>(made));
  auto& platform = *std::get<std::shared_ptr<Platform>>(made);
  EXPECT_STREQ(platform.backend_name(), "sim");
  EXPECT_TRUE(platform.permissions().screen_recording_granted());
  EXPECT_EQ(platform.permissions().microphone_authorization(), 3u);
  EXPECT_TRUE(platform.audio_processes().read_process_object_list().empty());
  EXPECT_TRUE(platform.missing_services().empty());
  EXPECT_EQ(platform.clock().scale(), 1.0);
}

TEST(BackendSelection, UnknownBackendAndBadScenarioAreRefusedWithAMessage) {
  auto unknown = make_platform("vax", "");
  ASSERT_TRUE(std::holds_alternative<std::string>(unknown));
  EXPECT_EQ(std::get<std::string>(unknown), std::string("DIRUDO_PLATFORM: unknown backend \"vax\" (this build has: ") +
#if DIRUDO_HAVE_LINUX_BACKEND
                                                "sim, linux)");
#else
                                                "sim)");
#endif

  auto missing = make_platform("sim", "/nonexistent/scenario.json");
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_EQ(std::get<std::string>(missing), "scenario /nonexistent/scenario.json: no such file");
}

TEST(BackendSelection, ScenarioSetsTheClockScale) {
  auto made = make_platform("sim", std::string(DIRUDO_TEST_SCENARIOS) + "/permissions_denied.json");
  ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Platform>>(made));
  auto& platform = *std::get<std::shared_ptr<Platform>>(made);
  EXPECT_EQ(platform.clock().scale(), 0.05);
  EXPECT_FALSE(platform.permissions().screen_recording_granted());
}

}  // namespace
}  // namespace dirudo::platform
