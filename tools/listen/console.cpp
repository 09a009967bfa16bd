#include "console.hpp"

#include <cerrno>

namespace dirudo::listen {

Console::Console(std::FILE* events, std::FILE* notices, bool status_allowed)
    : events_(events), notices_(notices), status_allowed_(status_allowed) {}

void Console::erase_status_locked() {
  if (status_.empty()) return;
  std::fputs("\r\033[K", notices_);
  std::fflush(notices_);
}

void Console::draw_status_locked() {
  if (status_.empty()) return;
  std::fputs(status_.c_str(), notices_);
  std::fflush(notices_);
}

void Console::event(const std::function<std::string()>& render) {
  std::lock_guard lock(mutex_);
  erase_status_locked();
  const std::string text = render();
  std::fputs(text.c_str(), events_);
  std::fputc('\n', events_);
  // The library's threads block SIGPIPE, so a gone reader shows up here.
  if (std::fflush(events_) != 0 && errno == EPIPE) events_closed_.store(true);
  draw_status_locked();
}

bool Console::events_closed() const { return events_closed_.load(); }

void Console::notice(const std::string& text) {
  std::lock_guard lock(mutex_);
  erase_status_locked();
  std::fputs(text.c_str(), notices_);
  std::fputc('\n', notices_);
  std::fflush(notices_);
  draw_status_locked();
}

namespace {
// The first `columns` characters of UTF-8 text.
std::string cut_to_columns(const std::string& text, std::size_t columns) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool starts_character = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    if (starts_character && characters++ == columns) return text.substr(0, i);
  }
  return text;
}
}  // namespace

void Console::status(const std::string& line, std::size_t columns) {
  if (!status_allowed_) return;
  std::lock_guard lock(mutex_);
  erase_status_locked();
  status_ = cut_to_columns(line, columns > 1 ? columns - 1 : 0);
  draw_status_locked();
}

void Console::clear_status() {
  std::lock_guard lock(mutex_);
  erase_status_locked();
  status_.clear();
}

}  // namespace dirudo::listen
