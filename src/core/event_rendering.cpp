#include "core/event_rendering.hpp"

#include "support/utf8.hpp"

namespace dirudo {

std::string_view path_text(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return support::is_valid_utf8(bytes) ? std::string_view(bytes) : std::string_view();
}

std::string joined_speakers(const Event& event) {
  std::string joined;
  for (std::size_t i = 0; i < event.speakers.size(); ++i) {
    if (i) joined += '\t';
    joined += event.speakers[i];
  }
  return joined;
}

}  // namespace dirudo
