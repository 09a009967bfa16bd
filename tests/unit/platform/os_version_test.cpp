// The version rule of a macOS-like desktop: the product version buffer as it
// reads, and which versions can capture what the machine plays.
#include "platform/os_version.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace dirudo::platform {
namespace {

std::array<char, 64> version_buffer(const std::string& bytes) {
  std::array<char, 64> buffer{};
  std::memcpy(buffer.data(), bytes.data(), std::min(bytes.size(), buffer.size()));
  return buffer;
}

TEST(OsVersion, ParsesAndGatesTheProductVersion) {
  const struct {
    std::string bytes;
    OsVersion version;
    bool supported;
  } cases[] = {
      {"14.2.1", {14, 2}, true},
      {"14.2", {14, 2}, true},
      {"14.10", {14, 10}, true},
      {"15", {15, 0}, true},
      {"26.0.1", {26, 0}, true},
      {"14.1", {14, 1}, false},
      {"14", {14, 0}, false},
      {"13.6.7", {13, 6}, false},
      {"", {0, 0}, false},
      {"garbage", {0, 0}, false},
      {"14.x", {14, 0}, false},
      {"14.", {14, 0}, false},
      {"x.5", {0, 5}, false},
      {" 14.2", {0, 2}, false},
      {"-14.2", {0, 2}, false},
      {"4294967296.3", {0, 3}, false},  // does not fit 32 bits
      {"4294967295.0", {4294967295, 0}, true},
      {"14.2\0"
       "99.9",
       {14, 2},
       true},                                 // only the text before the first NUL
      {"14.\xff", {0, 0}, false},             // not UTF-8
      {"15.\xc3\xa9", {15, 0}, true},         // UTF-8, just not a number
      {std::string(64, '1'), {0, 0}, false},  // no NUL in the buffer
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.bytes));
    const OsVersion v = parse_os_version(version_buffer(c.bytes));
    EXPECT_EQ(v.major, c.version.major);
    EXPECT_EQ(v.minor, c.version.minor);
    const CaptureSupport support = capture_support_for_version(v);
    EXPECT_EQ(support, c.supported ? CaptureSupport::possible()
                                   : CaptureSupport::unsupported_os(v.major, v.minor));
  }
}

}  // namespace
}  // namespace dirudo::platform
