#include "support/uuid.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace dirudo::support {
namespace {

TEST(Uuid, LowerCaseHyphenatedVersion4) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = random_uuid_v4();
    ASSERT_EQ(id.size(), 36u) << id;
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        EXPECT_EQ(id[k], '-') << id;
      } else {
        EXPECT_TRUE((id[k] >= '0' && id[k] <= '9') || (id[k] >= 'a' && id[k] <= 'f')) << id;
      }
    }
    EXPECT_EQ(id[14], '4') << "version nibble: " << id;
    EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << "variant: " << id;
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u) << "fresh every time";
}

}  // namespace
}  // namespace dirudo::support
