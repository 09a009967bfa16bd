// Bytes shown as UTF-8 text, for names and messages that must be text even
// when the bytes behind them are not.
#pragma once

#include <string>
#include <string_view>

namespace dirudo::support {

// Valid UTF-8 unchanged; each maximal ill-formed subsequence becomes one
// U+FFFD (the Unicode recommended practice, as most decoders do).
std::string utf8_lossy(std::string_view bytes);

}  // namespace dirudo::support
