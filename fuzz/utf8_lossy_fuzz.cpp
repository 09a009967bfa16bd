// Lossy UTF-8 over any bytes. Its result must be valid UTF-8, leave valid
// text alone, be stable when applied again, and replace exactly what ICU's
// converter replaces (ICU also substitutes one U+FFFD per maximal ill-formed
// subsequence), so the two are compared byte for byte.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include "fuzz_check.hpp"
#include "support/utf8.hpp"
#include "support/utf8_lossy.hpp"

namespace {

std::string through_icu(std::string_view bytes) {
  const icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(bytes.data(), static_cast<std::int32_t>(bytes.size())));
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using dirudo::support::is_valid_utf8;
  using dirudo::support::utf8_lossy;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string shown = utf8_lossy(bytes);

  FUZZ_CHECK(is_valid_utf8(shown));
  FUZZ_CHECK(is_valid_utf8(bytes) == (shown == bytes));
  FUZZ_CHECK(utf8_lossy(shown) == shown);
  FUZZ_CHECK(shown == through_icu(bytes));
  return 0;
}
