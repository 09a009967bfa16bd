#include "support/utf8_lossy.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dirudo::support {
namespace {

TEST(Utf8Lossy, EachMaximalIllFormedSubsequenceBecomesOneReplacement) {
  const std::string r = "\xEF\xBF\xBD";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"/tmp/rec/123-meeting", "/tmp/rec/123-meeting"},
      {"caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA4", "caf\xC3\xA9 \xE2\x80\x94 \xF0\x9F\x8E\xA4"},
      {"A\xFF" "B", "A" + r + "B"},
      {"\xC3", r},                          // cut short at the end
      {"\xE2\x80" "A", r + "A"},            // one replacement for the valid prefix
      {"\xC0\xAF", r + r},                  // overlong lead cannot start anything
      {"\xED\xA0\x80", r + r + r},          // surrogate: the second byte is out of range
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\x80\x80", r + r},                  // lone continuations
  };
  for (const auto& c : cases) EXPECT_EQ(utf8_lossy(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace dirudo::support
