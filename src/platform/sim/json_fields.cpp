/*
 * Reads typed values out of one JSON object and refuses what does not fit, naming the field's
 * path. The typed getters go through find(), which records the key as asked for, and finish() then
 * compares the object's keys with that record. An absent key gives an empty result, while a
 * present value of the wrong type throws. Callers therefore read all the keys they know first and
 * call finish() last, separately for each nested reader.
 */
#include "platform/sim/json_fields.hpp"

#include <limits>
#include <sstream>

namespace dirudo::platform::sim {

std::string json_type_name(const nlohmann::json& value) {
  if (value.is_number_unsigned() || value.is_number_integer()) return "an integer";
  if (value.is_number_float()) return "a number";
  if (value.is_boolean()) return "a boolean";
  if (value.is_string()) return "a string";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "null";
}

std::string format_number(double value) {
  std::ostringstream text;
  // Fifteen digits keep 1234567 whole, where the stream's default of six would show 1.23457e+06,
  // and still print 0.1 without a tail of rounding digits.
  text.precision(15);
  text << value;
  return text.str();
}

std::optional<std::int64_t> as_int64(const nlohmann::json& value) {
  // Unsigned values are handled first because nlohmann's is_number_integer() is true for them too.
  // Going straight to the signed read would turn 9223372036854775808 into a negative number
  // instead of giving nothing.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(n);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Keeps a pointer to the object, not a copy, so the document must outlive the reader and the
// pointers that find() returns.
ObjectReader::ObjectReader(const nlohmann::json& object, std::string path)
    : object_(&object), path_(std::move(path)) {
  if (!object.is_object()) {
    throw FieldError(path_.empty() ? "(top level)" : path_,
                     "expected an object, got " + json_type_name(object));
  }
}

std::string ObjectReader::field_path(const std::string& key) const {
  return path_.empty() ? key : path_ + "." + key;
}

void ObjectReader::fail(const std::string& key, const std::string& problem) const {
  // Never returns, which lets the getters read the value right after their type check without an
  // else branch.
  throw FieldError(field_path(key), problem);
}

const nlohmann::json* ObjectReader::find(const std::string& key) {
  // The key is recorded even when absent, which is harmless since finish() walks only the keys
  // that are in the object. A key present with null gives a non-null pointer, so null does not
  // count as left out.
  seen_.insert(key);
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

std::optional<bool> ObjectReader::boolean(const std::string& key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_boolean()) fail(key, "expected a boolean, got " + json_type_name(*v));
  return v->get<bool>();
}

std::optional<double> ObjectReader::number(const std::string& key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_number()) fail(key, "expected a number, got " + json_type_name(*v));
  return v->get<double>();
}

// Both bounds are accepted, and an absent key passes through as nothing without being compared.
std::optional<double> ObjectReader::number_in(const std::string& key, double min, double max) {
  const auto v = number(key);
  // Written to also refuse a NaN, though parsed JSON holds none.
  if (v && !(*v >= min && *v <= max)) {
    fail(key, "expected a number from " + format_number(min) + " to " + format_number(max) +
                  ", got " + format_number(*v));
  }
  return v;
}

std::optional<std::uint64_t> ObjectReader::unsigned_integer(const std::string& key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  // Depends on how the parser stores numbers: 5 is unsigned and passes, while -5 and 5.0 are
  // refused.
  if (!v->is_number_unsigned()) {
    fail(key, "expected an unsigned integer, got " + json_type_name(*v));
  }
  return v->get<std::uint64_t>();
}

std::optional<std::string> ObjectReader::string(const std::string& key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_string()) fail(key, "expected a string, got " + json_type_name(*v));
  return v->get<std::string>();
}

std::optional<ObjectReader> ObjectReader::object(const std::string& key) {
  const auto* v = find(key);
  if (!v) return std::nullopt;
  if (!v->is_object()) fail(key, "expected an object, got " + json_type_name(*v));
  // The child keeps its own record of keys, so finishing the parent says nothing about unknown
  // keys inside the child; the caller must finish both.
  return ObjectReader(*v, field_path(key));
}

void ObjectReader::finish() const {
  for (const auto& [key, value] : object_->items()) {
    // Calling this before a getter would refuse the key that getter was about to read.
    if (!seen_.count(key)) throw FieldError(field_path(key), "unknown key");
  }
}

}  // namespace dirudo::platform::sim
