#include "platform/linux/windows/frame_titles.hpp"

namespace dirudo::platform::linux_backend {

bool frame_holds_title_parts(std::string_view frame, std::string_view title) {
  constexpr std::string_view kSeparator = " - ";
  std::size_t at = 0;
  while (true) {
    const std::size_t end = title.find(kSeparator);
    const std::string_view part = title.substr(0, end);
    const std::size_t found = frame.find(part, at);
    if (part.empty() || found == std::string_view::npos) return false;
    at = found + part.size();
    if (end == std::string_view::npos) return true;
    title.remove_prefix(end + kSeparator.size());
  }
}

}  // namespace dirudo::platform::linux_backend
