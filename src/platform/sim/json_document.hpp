// Parsing a scenario's text into JSON while keeping track of where the parser
// is, so that a number too large for a double, nesting too deep or a key given
// twice is refused naming its field like any other mistake.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace dirudo::platform::sim {

// The text is not JSON at all; what() says where and why.
class NotJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws NotJsonError, or FieldError for a value the document cannot hold.
nlohmann::json parse_document(const std::string& text);

}  // namespace dirudo::platform::sim
