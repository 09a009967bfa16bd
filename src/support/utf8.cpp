#include "support/utf8.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace dirudo::support {

bool is_valid_utf8(std::string_view bytes) noexcept {
  // ICU's iteration takes int32 offsets, so a text is walked in slices. A
  // slice ends at the first character boundary past kSlice bytes; a
  // character takes at most 4 bytes, so kSlice + 4 bytes always hold it.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto length = static_cast<std::int32_t>(std::min(bytes.size() - done, kSlice + 4));
    const std::uint8_t* slice = data + done;
    std::int32_t i = 0;
    while (i < length && static_cast<std::size_t>(i) < kSlice) {
      UChar32 c;
      U8_NEXT(slice, i, length, c);
      if (c < 0) return false;
    }
    done += static_cast<std::size_t>(i);
  }
  return true;
}

}  // namespace dirudo::support
