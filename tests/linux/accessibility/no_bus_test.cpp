// Without a session bus, or with one that is gone, the service starts, finds
// no app and says why; it neither hangs nor starts a bus of its own. Each
// case runs in a process of its own, since libatspi connects once per
// process.
#include <gtest/gtest.h>

#include "accessibility_desktop.hpp"
#include "fixture_files.hpp"

namespace dirudo::testing {
namespace {

TEST(NoBus, NoAppAndAReason) {
  const std::string empty_runtime = make_directory("no-bus");
  struct Case {
    const char* what;
    std::map<std::string, std::string> environment;
  };
  const Case cases[] = {
      {"no session bus",
       {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"AT_SPI_BUS_ADDRESS", ""}, {"DISPLAY", ""},
        {"XDG_RUNTIME_DIR", empty_runtime}}},
      {"a session bus that is gone",
       {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + empty_runtime + "/gone"},
        {"AT_SPI_BUS_ADDRESS", ""}, {"DISPLAY", ""}, {"XDG_RUNTIME_DIR", empty_runtime}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ChildProcess probe = ChildProcess::start({DIRUDO_NO_BUS_PROBE}, c.environment,
                                             desktop().directory() + "/no_bus_probe.log");
    // Bounded reads: a probe that hangs fails the case instead of the program.
    const std::string element = probe.read_line(std::chrono::seconds(30)).value_or("(nothing)");
    const std::string reason = probe.read_line(std::chrono::seconds(5)).value_or("(nothing)");
    EXPECT_EQ(element, "element none");
    EXPECT_EQ(reason.rfind("reason no accessibility bus: ", 0), 0u) << reason;
    EXPECT_EQ(probe.wait_exit(std::chrono::seconds(10)), 0);
  }
  remove_directory(empty_runtime);
}

}  // namespace
}  // namespace dirudo::testing
