// Fatal failures: conditions the system cannot recover from (a broken lock, a
// thread the OS refused to create, memory exhaustion). Inside the system they
// unwind as a FatalError; each boundary turns them into what its host expects.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace dirudo::support {

class FatalError : public std::exception {
 public:
  explicit FatalError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }
  const std::string& text() const noexcept { return text_; }

 private:
  std::string text_;
};

[[noreturn]] void fatal(std::string text);

inline constexpr const char* kSpawnFailedText = "failed to spawn thread";
inline constexpr const char* kOutOfMemoryText = "memory allocation failed";
inline constexpr const char* kBrokenLockText = "lock is broken: an earlier holder failed fatally";

// Runs body; if a fatal failure (or memory exhaustion) unwinds out of it,
// returns its text instead of letting it go further.
template <class Body>
std::optional<std::string> catch_fatal(Body&& body) {
  try {
    std::forward<Body>(body)();
    return std::nullopt;
  } catch (const FatalError& e) {
    return e.text();
  } catch (const std::bad_alloc&) {
    return std::string(kOutOfMemoryText);
  }
}

// The system-thread boundary: the text goes to standard error and the thread's
// body ends.
void report_fatal_on_system_thread(const std::string& text) noexcept;

}  // namespace dirudo::support
