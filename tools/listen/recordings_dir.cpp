#include "recordings_dir.hpp"

#include <cstdlib>

#if DIRUDO_HAVE_LINUX_BACKEND
#include <glib.h>
#endif

namespace dirudo::listen {

namespace {

std::optional<std::string> from_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// `/home/ann/` and `/home/ann/.` are `/home/ann`.
std::string normal(const std::string& dir) {
  std::string text = std::filesystem::path(dir).lexically_normal().string();
  while (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return text;
}

bool usable(const std::optional<std::string>& dir, const std::optional<std::string>& home) {
  if (!dir || !dir->starts_with('/')) return false;
  return !home || normal(*dir) != normal(*home);
}

}  // namespace

std::optional<std::filesystem::path> choose_recordings_dir(
    const std::optional<std::string>& music_env, const std::optional<std::string>& music_user_dirs,
    const std::optional<std::string>& home) {
  if (usable(music_env, home)) return std::filesystem::path(*music_env);
  if (usable(music_user_dirs, home)) return std::filesystem::path(*music_user_dirs);
  if (home && home->starts_with('/')) return std::filesystem::path(*home) / "Recordings";
  return std::nullopt;
}

std::optional<std::string> home_from_environment() { return from_env("HOME"); }

std::optional<std::filesystem::path> default_recordings_dir() {
  std::optional<std::string> user_dirs;
#if DIRUDO_HAVE_LINUX_BACKEND
  // GLib reads $XDG_CONFIG_HOME/user-dirs.dirs as the desktop's file
  // managers do.
  if (const char* music = g_get_user_special_dir(G_USER_DIRECTORY_MUSIC)) user_dirs = music;
#endif
  return choose_recordings_dir(from_env("XDG_MUSIC_DIR"), user_dirs, home_from_environment());
}

}  // namespace dirudo::listen
