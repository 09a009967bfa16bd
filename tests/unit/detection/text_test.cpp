#include "detection/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace dirudo::detection {
namespace {

TEST(LowercaseText, AppliesTheFullUnicodeMappingWithItsContextRules) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"Microsoft Teams", "microsoft teams"},
      {"", ""},
      // Final sigma: the context decides between "ς" and "σ".
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ ΣΑ", "οδος σα"},
      // One code point becomes two: "i" with a combining dot above.
      {"İSTANBUL", "i\xCC\x87stanbul"},
      // Kelvin sign: outside ASCII, lowercases to an ASCII letter.
      {"SLAC\xE2\x84\xAA", "slack"},
      {"ÀÉÎ Ǆ", "àéî ǆ"},
      // Bytes that are not UTF-8 come out as U+FFFD, the rest is kept.
      {"A\xFF" "B", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace dirudo::detection
