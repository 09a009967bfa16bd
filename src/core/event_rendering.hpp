// What both public renderings of an event (the Python dict and the C record)
// share.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/event.hpp"

namespace dirudo {

// A path's bytes when they are valid UTF-8, otherwise the empty text.
std::string_view path_text(const std::filesystem::path& path);

// The speaker names joined by one TAB each.
std::string joined_speakers(const Event& event);

}  // namespace dirudo
