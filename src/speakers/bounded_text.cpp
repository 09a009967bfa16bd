#include "speakers/bounded_text.hpp"

#include "support/utf8.hpp"

namespace dirudo::speakers {

std::optional<std::string> bounded_text(const platform::Field<std::string>& field) {
  if (!field.is_ok()) return std::nullopt;
  const std::string& bytes = field.value;
  if (bytes.size() > kMaxTextBytes) return std::nullopt;
  if (!support::is_valid_utf8(bytes)) return std::nullopt;
  const std::size_t end = bytes.find('\0');
  return end == std::string::npos ? bytes : bytes.substr(0, end);
}

}  // namespace dirudo::speakers
