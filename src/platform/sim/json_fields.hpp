// Strict reading of a scenario's JSON objects: every key must be known and
// every value of the expected type, and a refusal names the field by its
// path ("permissions.microphone").
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace dirudo::platform::sim {

// Carries the field path and what was wrong with it.
class FieldError : public std::runtime_error {
 public:
  FieldError(std::string field, const std::string& problem)
      : std::runtime_error(problem), field_(std::move(field)) {}
  const std::string& field() const { return field_; }

 private:
  std::string field_;
};

std::string json_type_name(const nlohmann::json& value);

// A number as a message shows it: 384000, 0.001, 1e+06.
std::string format_number(double value);

// The value as a signed 64-bit integer; nothing for a non-integer or an
// unsigned one beyond the signed range.
std::optional<std::int64_t> as_int64(const nlohmann::json& value);

class ObjectReader {
 public:
  // `path` is the object's own field path, empty for the top level.
  ObjectReader(const nlohmann::json& object, std::string path);

  const nlohmann::json* find(const std::string& key);
  std::string field_path(const std::string& key) const;

  std::optional<bool> boolean(const std::string& key);
  std::optional<double> number(const std::string& key);
  // A number from `min` to `max`; anything else is refused.
  std::optional<double> number_in(const std::string& key, double min, double max);
  std::optional<std::uint64_t> unsigned_integer(const std::string& key);
  std::optional<std::string> string(const std::string& key);
  std::optional<ObjectReader> object(const std::string& key);

  [[noreturn]] void fail(const std::string& key, const std::string& problem) const;

  // Refuses any key that no getter asked for.
  void finish() const;

 private:
  const nlohmann::json* object_;
  std::string path_;
  std::set<std::string> seen_;
};

}  // namespace dirudo::platform::sim
