#include "support/utf8_lossy.hpp"

#include <cstddef>

namespace dirudo::support {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// The allowed range of the second byte after a lead byte, and how many
// continuation bytes follow; 0 continuations marks a byte that cannot lead.
struct Lead {
  int continuations;
  unsigned char second_min;
  unsigned char second_max;
};

Lead lead_of(unsigned char c) {
  if (c >= 0xC2 && c <= 0xDF) return {1, 0x80, 0xBF};
  if (c == 0xE0) return {2, 0xA0, 0xBF};
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return {2, 0x80, 0xBF};
  if (c == 0xED) return {2, 0x80, 0x9F};  // no surrogates
  if (c == 0xF0) return {3, 0x90, 0xBF};  // no overlong forms
  if (c >= 0xF1 && c <= 0xF3) return {3, 0x80, 0xBF};
  if (c == 0xF4) return {3, 0x80, 0x8F};  // nothing above U+10FFFF
  return {0, 0, 0};
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    const Lead lead = lead_of(c);
    if (lead.continuations == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    std::size_t valid = 1;  // bytes of the sequence that fit so far
    for (int k = 1; k <= lead.continuations; ++k) {
      if (i + k >= bytes.size()) break;
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      const unsigned char lo = k == 1 ? lead.second_min : 0x80;
      const unsigned char hi = k == 1 ? lead.second_max : 0xBF;
      if (b < lo || b > hi) break;
      ++valid;
    }
    if (valid == static_cast<std::size_t>(lead.continuations) + 1) {
      out.append(bytes.substr(i, valid));
    } else {
      out += kReplacement;
    }
    i += valid;
  }
  return out;
}

}  // namespace dirudo::support
