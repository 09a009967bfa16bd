/*
 * Turns single JSON values into texts, bytes and colours. A wrong type or range ends in a
 * FieldError that carries the field's path, so a caller that gets a result back needs no further
 * check of its form.
 */
#include "platform/sim/field_readers.hpp"

namespace dirudo::platform::sim {

Field<std::string> read_text(ObjectReader& reader, const std::string& key) {
  const auto* v = reader.find(key);
  if (v == nullptr) return Field<std::string>::missing();
  if (v->is_null()) return Field<std::string>::unreadable();
  if (v->is_string()) return Field<std::string>::ok(v->get<std::string>());
  if (v->is_object()) {
    // The nested reader takes this field's own path, so a bad digit under "title" is reported as
    // "title.hex".
    ObjectReader bytes(*v, reader.field_path(key));
    return Field<std::string>::ok(read_hex_bytes(bytes));
  }
  reader.fail(key, "expected a string, {\"hex\": ...} or null, got " + json_type_name(*v));
}

std::string read_hex_bytes(ObjectReader& bytes) {
  const auto hex = bytes.string("hex");
  bytes.finish();
  if (!hex) bytes.fail("hex", "missing");
  std::string digits;
  for (char c : *hex) {
    // Spaces are dropped before pairing, so "ff fe 41" becomes "fffe41" and gives three bytes; an
    // odd count of digits is refused below.
    if (c == ' ') continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) bytes.fail("hex", "expected hex digits");
    digits += c;
  }
  if (digits.size() % 2 != 0) bytes.fail("hex", "expected whole bytes");
  std::string out;
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    out += static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

Rgb read_rgb(const nlohmann::json& value, const std::string& path) {
  if (!value.is_array() || value.size() != 3) {
    throw FieldError(path, "expected [r, g, b], got " + json_type_name(value));
  }
  Rgb rgb{};
  for (std::size_t i = 0; i < 3; ++i) {
    // The parser stores only non-negative whole numbers as unsigned, so -1 and 1.0 are refused
    // here as well as 256.
    if (!value[i].is_number_unsigned() || value[i].get<std::uint64_t>() > 255) {
      throw FieldError(path, "expected [r, g, b] with each from 0 to 255");
    }
    rgb[i] = static_cast<std::uint8_t>(value[i].get<std::uint64_t>());
  }
  return rgb;
}

}  // namespace dirudo::platform::sim
