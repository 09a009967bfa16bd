// The error value of Listener operations; its display text is what Python
// raises and what Error events carry.
#pragma once

#include <cstdint>
#include <string>

namespace dirudo {

class ListenerError {
 public:
  enum class Kind { AlreadyStarted, Recording, UnsupportedOs };

  static ListenerError already_started() { return ListenerError(Kind::AlreadyStarted, {}, 0, 0); }
  static ListenerError recording(std::string detail) {
    return ListenerError(Kind::Recording, std::move(detail), 0, 0);
  }
  static ListenerError unsupported_os(std::uint32_t major, std::uint32_t minor) {
    return ListenerError(Kind::UnsupportedOs, {}, major, minor);
  }

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::uint32_t major() const { return major_; }
  std::uint32_t minor() const { return minor_; }

  std::string text() const {
    switch (kind_) {
      case Kind::AlreadyStarted:
        return "monitor already started";
      case Kind::Recording:
        return "recording failed: " + detail_;
      case Kind::UnsupportedOs:
        return "macOS 14.2+ required for system audio tap (running " + std::to_string(major_) +
               "." + std::to_string(minor_) + ")";
    }
    return {};
  }

  friend bool operator==(const ListenerError&, const ListenerError&) = default;

 private:
  ListenerError(Kind kind, std::string detail, std::uint32_t major, std::uint32_t minor)
      : kind_(kind), detail_(std::move(detail)), major_(major), minor_(minor) {}

  Kind kind_;
  std::string detail_;
  std::uint32_t major_;
  std::uint32_t minor_;
};

}  // namespace dirudo
