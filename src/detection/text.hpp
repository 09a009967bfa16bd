// Text handling shared by the detection rules: every comparison of names and
// titles goes through the full Unicode lowercase mapping, and texts read from
// the platform count only when they are valid UTF-8 (support/utf8.hpp).
#pragma once

#include <string>
#include <string_view>

namespace dirudo::detection {

// The Unicode lowercase mapping of the whole text (root locale), with its
// context rules: a final capital sigma becomes "ς", "İ" becomes "i̇". Bytes
// that are not UTF-8 come out as U+FFFD.
std::string to_lower(std::string_view utf8);

}  // namespace dirudo::detection
