#include "detection/text.hpp"

#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <unordered_map>

namespace dirudo::detection {

namespace {

// Without an early exit, so that the compiler can take many bytes at once.
bool is_ascii(std::string_view text) {
  unsigned char seen = 0;
  for (const char c : text) seen |= static_cast<unsigned char>(c);
  return (seen & 0x80) == 0;
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string icu_lower(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

// The ICU mappings this thread has made, looked up by the original text
// without making a key.
class LowercaseCache {
 public:
  const std::string& lower(std::string_view utf8) {
    if (const auto it = entries_.find(utf8); it != entries_.end()) return it->second;
    // Bounded: a desktop shows far fewer distinct names than this; titles
    // that pass through now and then end up dropped with the rest.
    if (entries_.size() >= kMaxEntries) entries_.clear();
    return entries_.emplace(std::string(utf8), icu_lower(utf8)).first->second;
  }

  // Long texts are not kept: they are rare and would make the bound one of
  // entries only, not of memory.
  static constexpr std::size_t kMaxTextBytes = 1024;

 private:
  static constexpr std::size_t kMaxEntries = 256;

  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, std::string, Hash, std::equal_to<>> entries_;
};

thread_local LowercaseCache t_cache;

}  // namespace

void to_lower(std::string_view utf8, std::string& out) {
  if (is_ascii(utf8)) {
    out.resize(utf8.size());
    std::transform(utf8.begin(), utf8.end(), out.begin(), ascii_lower);
  } else if (utf8.size() > LowercaseCache::kMaxTextBytes) {
    out = icu_lower(utf8);
  } else {
    out = t_cache.lower(utf8);
  }
}

std::string to_lower(std::string_view utf8) {
  std::string out;
  to_lower(utf8, out);
  return out;
}

bool lowered_contains(std::string_view text, std::string_view lowered_part) {
  if (!is_ascii(text)) {
    if (text.size() > LowercaseCache::kMaxTextBytes) {
      return icu_lower(text).find(lowered_part) != std::string::npos;
    }
    return t_cache.lower(text).find(lowered_part) != std::string::npos;
  }
  // Bytes of `lowered_part` outside ASCII never match an ASCII text's.
  const auto hit = std::search(text.begin(), text.end(), lowered_part.begin(), lowered_part.end(),
                               [](char t, char p) { return ascii_lower(t) == p; });
  return hit != text.end() || lowered_part.empty();
}

}  // namespace dirudo::detection
