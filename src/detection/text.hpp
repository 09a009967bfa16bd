// Text handling shared by the detection rules: every comparison of names and
// titles goes through the full Unicode lowercase mapping, and texts read from
// the platform count only when they are valid UTF-8 (support/utf8.hpp).
//
// A detection pass compares a few hundred window owner names, mostly the same
// few names over and over: ASCII text is mapped directly (the Unicode mapping
// of ASCII is the ASCII one), other text goes through ICU once per distinct
// text on each thread and is then taken from a bounded cache. Once warmed up,
// lowercasing allocates nothing.
#pragma once

#include <string>
#include <string_view>

namespace dirudo::detection {

// The Unicode lowercase mapping of the whole text (root locale), with its
// context rules: a final capital sigma becomes "ς", "İ" becomes "i̇". Bytes
// that are not UTF-8 come out as U+FFFD.
std::string to_lower(std::string_view utf8);

// The same mapping written into `out`, reusing its storage.
void to_lower(std::string_view utf8, std::string& out);

// Whether the lowercased `text` contains `lowered_part` (a text already
// lowercased), without making the lowercased text when `text` is ASCII.
bool lowered_contains(std::string_view text, std::string_view lowered_part);

}  // namespace dirudo::detection
