// The version rule of a macOS-like desktop, for the backends that answer
// capture_support from a product version (the sim plays one).
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.hpp"

namespace dirudo::platform {

struct OsVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  friend bool operator==(const OsVersion&, const OsVersion&) = default;
};

// The product version from its zero-filled 64-byte buffer: the text before
// the first NUL (empty with no NUL or bytes that are not UTF-8), split at
// '.'; each of the first two pieces an unsigned 32-bit decimal, 0 when it
// does not parse; a missing minor is 0.
OsVersion parse_os_version(const std::array<char, 64>& buffer);

// Process taps need 14.2; below it, UnsupportedOs with the running version.
CaptureSupport capture_support_for_version(OsVersion version);

}  // namespace dirudo::platform
