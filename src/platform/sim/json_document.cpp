/*
 * Builds a JSON value from text through nlohmann's SAX events, so that a refusal can say where in
 * the document it happened. A stack of frames mirrors the containers now open: values are stored
 * through the innermost frame, and the same stack is read to spell out the field path. A callback
 * that returns false stops the parse, after which parse_document chooses between the field error
 * and the syntax error.
 */
#include "platform/sim/json_document.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "platform/sim/json_fields.hpp"
#include "platform/sim/scenario_limits.hpp"

namespace dirudo::platform::sim {

namespace {

using json = nlohmann::json;

// Builds the document as nlohmann's own parser would, and stops at the first
// value it refuses, remembering why.
class DocumentBuilder final : public nlohmann::json_sax<json> {
 public:
  json take() { return std::move(root_); }
  const std::optional<FieldError>& field_error() const { return field_error_; }
  const std::string& syntax_error() const { return syntax_error_; }

  bool null() override { return put(json(nullptr)); }
  bool boolean(bool value) override { return put(json(value)); }
  bool number_integer(number_integer_t value) override { return put(json(value)); }
  bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
  bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
  bool string(string_t& value) override { return put(json(std::move(value))); }
  bool binary(binary_t& value) override { return put(json(std::move(value))); }

  bool start_object(std::size_t) override { return open(json::value_t::object); }
  bool start_array(std::size_t) override { return open(json::value_t::array); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  // The key is stored before the check so that the path in a refusal ends in the repeated key. The
  // check works because the earlier value already sits in the container; without it, slot() would
  // hand back that value's place and the later value would overwrite it.
  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    frame.key = std::move(key);
    if (frame.container->contains(frame.key)) return refuse("given twice");
    return true;
  }

  bool parse_error(std::size_t, const std::string& last_token,
                   const nlohmann::detail::exception& error) override {
    // nlohmann reports a number beyond a double's range as out_of_range 406.
    if (dynamic_cast<const json::out_of_range*>(&error) != nullptr) {
      // Cuts a very long number short in the message: beyond 40 characters, the first 40 are
      // shown, followed by dots.
      constexpr std::size_t kShown = 40;
      const std::string shown =
          last_token.size() > kShown ? last_token.substr(0, kShown) + "..." : last_token;
      return refuse("expected a number a double can hold, got " + shown);
    }
    syntax_error_ = error.what();
    return false;
  }

 private:
  // The container pointer stays valid while its frame is open: the parent receives no further
  // element until the child closes, so the parent's storage cannot move under it.
  struct Frame {
    json* container;
    std::string key;  // in an object: the key of the value being read
  };

  // The field path of the value being read, as the readers write it.
  std::string path_here() const {
    std::string path;
    // In [1, [2, 1e999]] the outer array already holds two elements, the inner array being the
    // second, so its index is 2 - 1 = 1. The inner array holds only the 2, so the refused number
    // has index 1 and the path is "[1][1]".
    for (std::size_t i = 0; i < frames_.size(); ++i) {
      const json& container = *frames_[i].container;
      if (container.is_array()) {
        // An inner container is already in place; the innermost one's next
        // element is not yet.
        const std::size_t index = container.size() - (i + 1 < frames_.size() ? 1 : 0);
        path += "[" + std::to_string(index) + "]";
      } else {
        if (!path.empty()) path += '.';
        path += frames_[i].key;
      }
    }
    return path.empty() ? "(top level)" : path;
  }

  bool refuse(const std::string& problem) {
    field_error_.emplace(path_here(), problem);
    return false;
  }

  // Makes the place for the next value: the root, a new null at the end of an array, or the entry
  // under the current key. In an array each call adds an element, so it must be called once per
  // value.
  json* slot() {
    if (frames_.empty()) return &root_;
    json& container = *frames_.back().container;
    if (container.is_array()) {
      container.push_back(nullptr);
      return &container.back();
    }
    return &container[frames_.back().key];
  }

  bool put(json value) {
    *slot() = std::move(value);
    return true;
  }

  bool open(json::value_t type) {
    // Checked before slot() is called, because a placeholder already added to an array would make
    // path_here() report an index one too high. With a limit of 512, the 512th open container is
    // accepted and the 513th refused.
    if (frames_.size() >= static_cast<std::size_t>(limits::kMaxNesting)) {
      return refuse("nested more than " + std::to_string(limits::kMaxNesting) + " levels deep");
    }
    json* container = slot();
    *container = json(type);
    frames_.push_back({container, {}});
    return true;
  }

  bool close() {
    frames_.pop_back();
    return true;
  }

  json root_;
  std::vector<Frame> frames_;
  std::optional<FieldError> field_error_;
  std::string syntax_error_;
};

}  // namespace

json parse_document(const std::string& text) {
  DocumentBuilder builder;
  if (json::sax_parse(text, &builder)) return builder.take();
  // A field error is looked for first, since a value refused by the builder leaves the syntax
  // message unset.
  if (const auto& refused = builder.field_error()) throw *refused;
  throw NotJsonError(builder.syntax_error());
}

}  // namespace dirudo::platform::sim
