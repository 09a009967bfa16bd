// The recording status line: elapsed time and a level meter per track.
#include "status_line.hpp"

#include <gtest/gtest.h>

namespace dirudo::listen {
namespace {

using std::chrono::seconds;

TEST(ListenStatusLine, ShowsAppElapsedTimeAndBothLevels) {
  const struct {
    support::Duration elapsed;
    RecordingMeter::Peak others, self;
    std::string expected;
  } cases[] = {
      {seconds(65), 32768, 0, "REC Zoom  01:05  others [##########]    0 dB  self [..........] silent"},
      // -6 dB fills nine cells of ten over -60..0 dB.
      {seconds(3723), 16384, 33, "REC Zoom  1:02:03  others [#########.]   -6 dB  self [..........]  -60 dB"},
      {seconds(-1), 1, 3277, "REC Zoom  00:00  others [..........]  -60 dB  self [#######...]  -20 dB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status_line("Zoom", c.elapsed, c.others, c.self), c.expected);
  }
}

}  // namespace
}  // namespace dirudo::listen
