// Reading the raw fields of a scenario's desktop: texts that may be bytes
// or unreadable, numbers that may be unreadable, and colours.
#pragma once

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>

#include "platform/platform.hpp"
#include "platform/sim/json_fields.hpp"
#include "platform/sim/scene_types.hpp"

namespace dirudo::platform::sim {

inline constexpr const char* kUnreadable = "unreadable";

// Text fields: a string is read as given, {"hex": "..."} gives raw bytes
// (which need not be UTF-8), null is unreadable, leaving it out is missing.
Field<std::string> read_text(ObjectReader& reader, const std::string& key);

// Number fields: a number, "unreadable", or left out (missing).
template <class T>
Field<T> read_number(ObjectReader& reader, const std::string& key) {
  const auto* v = reader.find(key);
  if (v == nullptr) return Field<T>::missing();
  if (v->is_string() && v->get<std::string>() == kUnreadable) return Field<T>::unreadable();
  if (!v->is_number()) {
    reader.fail(key, "expected a number or \"unreadable\", got " + json_type_name(*v));
  }
  if constexpr (std::is_integral_v<T>) {
    if (!v->is_number_integer()) reader.fail(key, "expected an integer");
    const auto n = as_int64(*v);
    if (!n || *n < std::numeric_limits<T>::min() || *n > std::numeric_limits<T>::max()) {
      reader.fail(key, "out of range");
    }
    return Field<T>::ok(static_cast<T>(*n));
  } else {
    return Field<T>::ok(v->get<T>());
  }
}

// The bytes of {"hex": "ff fe 41"} (spaces allowed), read with `bytes`.
std::string read_hex_bytes(ObjectReader& bytes);

// A colour as [r, g, b], each 0 to 255.
Rgb read_rgb(const nlohmann::json& value, const std::string& path);

}  // namespace dirudo::platform::sim
