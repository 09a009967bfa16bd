// UTF-8 validity, for the places where bytes that are not UTF-8 must be told
// apart (paths, window titles, attribute texts).
#pragma once

#include <string_view>

namespace dirudo::support {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes) noexcept;

}  // namespace dirudo::support
