// Texts read through a fixed 1024-byte buffer, as the speaker reads take
// them (accessibility attributes, window-list entries for the analysed
// window): a text that needs more than 1023 bytes does not fit and counts as
// absent, and a text ends at its first NUL, as a C string would.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/platform.hpp"

namespace dirudo::speakers {

inline constexpr std::size_t kMaxTextBytes = 1023;

// Absent when the field is missing or unreadable, is not UTF-8, or is longer
// than kMaxTextBytes (measured before the NUL cut: the whole value has to fit
// the buffer).
std::optional<std::string> bounded_text(const platform::Field<std::string>& field);

}  // namespace dirudo::speakers
