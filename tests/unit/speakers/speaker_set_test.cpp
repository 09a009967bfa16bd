#include "speakers/speaker_set.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace dirudo::speakers {
namespace {

using Names = std::vector<std::string>;

TEST(SpeakerSet, ReportsOnlyChangesOfTheSortedSet) {
  struct Step {
    Names pass;
    bool changed;
    Names set;
  };
  const Step steps[] = {
      {{}, false, {}},                              // nobody seen yet: nothing to report
      {{"Bob", "Ann", "Bob"}, true, {"Ann", "Bob"}},
      {{"Ann", "Bob", "Ann"}, false, {"Ann", "Bob"}},  // same names, other order
      {{"Ann"}, true, {"Ann"}},
      {{"ann"}, true, {"ann"}},                     // bytes, not letters
      {{}, true, {}},                               // the last speaker stopped
      {{}, false, {}},
      {{"\xc3\x89mile", "Zoe", "Anna", "Ann"}, true, {"Ann", "Anna", "Zoe", "\xc3\x89mile"}},
  };
  SpeakerSet set;
  for (const auto& step : steps) {
    EXPECT_EQ(set.update(step.pass), step.changed) << ::testing::PrintToString(step.pass);
    EXPECT_EQ(set.names(), step.set);
  }
}

}  // namespace
}  // namespace dirudo::speakers
