/*
 * Checks, loads and replaces one small token file. load() and save() both put the text through
 * is_restore_token(), so neither passes on a malformed one. save() builds the new file beside the
 * old and renames it into place, so a reader finds the old token or the new one whole, and a
 * failure before the rename leaves the old one kept.
 */
#include "platform/linux/portal/restore_token_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace dirudo::platform::linux_backend {

namespace {

constexpr std::size_t kLongestToken = 512;

// Writes all of `text` to `fd`.
bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool is_restore_token(const std::string& text) {
  // With a signed char, bytes above 0x7f are negative and fail the first comparison; with an
  // unsigned one they fail the second.
  return !text.empty() && text.size() <= kLongestToken &&
         std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::filesystem::path RestoreTokenStore::default_path() {
  std::filesystem::path state;
  if (const char* dir = std::getenv("XDG_STATE_HOME"); dir && dir[0] == '/') {
    state = dir;
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    return {};
  }
  return state / "dirudo" / "screencast-restore-token";
}

std::string RestoreTokenStore::load() const {
  if (file_.empty()) return {};
  std::ifstream in(file_, std::ios::binary);
  if (!in) return {};
  std::string text;
  // A token is short; a bigger file is not one.
  text.resize(kLongestToken + 2);
  // The buffer holds 514 bytes, so a line of 600 characters comes out as 514 and is refused, not
  // cut to a valid 512.
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return is_restore_token(text) ? text : std::string();
}

bool RestoreTokenStore::save(const std::string& token) const {
  if (file_.empty() || !is_restore_token(token)) return false;
  const std::filesystem::path dir = file_.parent_path();
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (error) return false;
  ::chmod(dir.c_str(), 0700);
  const std::filesystem::path beside = file_.string() + ".new";
  const int fd = ::open(beside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  // open() applies its mode only to a file it creates, so a leftover one needs fchmod(). fsync()
  // precedes the rename lest a crash leave the name on unwritten data.
  const bool written = ::fchmod(fd, 0600) == 0 && write_all(fd, token + "\n") && ::fsync(fd) == 0;
  ::close(fd);
  if (!written || ::rename(beside.c_str(), file_.c_str()) != 0) {
    ::unlink(beside.c_str());
    return false;
  }
  return true;
}

}  // namespace dirudo::platform::linux_backend
