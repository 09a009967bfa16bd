#include "support/utf8.hpp"

#include <gtest/gtest.h>

#include <string>

namespace dirudo::support {
namespace {

TEST(Utf8, ValidityTable) {
  const std::pair<std::string, bool> cases[] = {
      {"", true},
      {"plain ascii", true},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x86\x92 \xf0\x9f\x8e\xa4", true},  // 2-, 3- and 4-byte forms
      {std::string("nul\0inside", 10), true},
      {"\xff", false},
      {"\xc3", false},                  // truncated
      {"\xc0\xaf", false},              // overlong
      {"\xe0\x80\xaf", false},          // overlong
      {"\xed\xa0\x80", false},          // surrogate
      {"\xf4\x90\x80\x80", false},      // above U+10FFFF
      {"\xe2\x86", false},              // truncated at the end
      {"ok \x80 continuation alone", false},
      {"\xef\xbf\xbf", true},  // a noncharacter is still a scalar value
      {"caf\xe9", false},        // Latin-1
  };
  for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << bytes;
}

}  // namespace
}  // namespace dirudo::support
