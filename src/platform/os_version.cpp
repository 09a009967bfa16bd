#include "platform/os_version.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "support/utf8.hpp"

namespace dirudo::platform {

namespace {

// Digits only, at most 2^32 − 1; anything else (empty, sign, space) fails.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xffff'ffffu) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

OsVersion parse_os_version(const std::array<char, 64>& buffer) {
  const void* nul = std::memchr(buffer.data(), '\0', buffer.size());
  std::string_view text;
  if (nul != nullptr) {
    text = std::string_view(buffer.data(), static_cast<const char*>(nul) - buffer.data());
    if (!support::is_valid_utf8(text)) text = {};
  }
  const std::size_t dot = text.find('.');
  const std::string_view first = text.substr(0, dot);
  std::string_view second = "0";
  if (dot != std::string_view::npos) {
    second = text.substr(dot + 1);
    second = second.substr(0, second.find('.'));
  }
  return {parse_u32(first).value_or(0), parse_u32(second).value_or(0)};
}

CaptureSupport capture_support_for_version(OsVersion version) {
  if (version.major < 14 || (version.major == 14 && version.minor < 2)) {
    return CaptureSupport::unsupported_os(version.major, version.minor);
  }
  return CaptureSupport::possible();
}

}  // namespace dirudo::platform
