// Where dirudo-listen --config puts recordings when neither the command line
// nor the file says: the user's Music folder, else ~/Recordings.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace dirudo::listen {

// `music_env`: $XDG_MUSIC_DIR; `music_user_dirs`: the Music folder as
// xdg-user-dirs records it. A folder that is not absolute, or is the home
// folder itself (xdg-user-dirs' way of turning one off), does not count.
// Nothing without an absolute `home` either.
std::optional<std::filesystem::path> choose_recordings_dir(
    const std::optional<std::string>& music_env, const std::optional<std::string>& music_user_dirs,
    const std::optional<std::string>& home);

// The same from this process's environment and the user's user-dirs.dirs.
std::optional<std::filesystem::path> default_recordings_dir();

// $HOME, when set.
std::optional<std::string> home_from_environment();

}  // namespace dirudo::listen
