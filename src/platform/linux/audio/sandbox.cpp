/*
 * Turns the text of a Flatpak info file into an answer on sound access. A file that cannot be
 * opened means no sandbox, so the parser runs only on text that was read and never answers None
 * itself. It goes line by line and remembers just whether the current group is the wanted one.
 */
#include "platform/linux/audio/sandbox.hpp"

#include <fstream>
#include <sstream>
#include <string_view>

namespace dirudo::platform::linux_backend {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

}  // namespace

SandboxAudio sandbox_audio_from_info(const std::string& keyfile) {
  std::istringstream lines(keyfile);
  std::string line;
  bool in_context = false;
  while (std::getline(lines, line)) {
    const std::string_view text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      // Any other header switches this off again, so a sockets key in another group does not
      // count.
      in_context = text == "[Context]";
      continue;
    }
    if (!in_context) continue;
    const auto eq = text.find('=');
    if (eq == std::string_view::npos || trimmed(text.substr(0, eq)) != "sockets") continue;
    std::string_view list = text.substr(eq + 1);
    while (!list.empty()) {
      const auto end = list.find(';');
      if (trimmed(list.substr(0, end)) == "pulseaudio") return SandboxAudio::SocketGranted;
      // Leaving here matters: npos + 1 wraps to 0, which would remove nothing and repeat the last
      // entry forever.
      if (end == std::string_view::npos) break;
      list.remove_prefix(end + 1);
    }
  }
  return SandboxAudio::NoSocket;
}

SandboxAudio read_sandbox_audio(const std::string& info_path) {
  std::ifstream in(info_path);
  if (!in) return SandboxAudio::None;
  std::ostringstream text;
  text << in.rdbuf();
  return sandbox_audio_from_info(text.str());
}

}  // namespace dirudo::platform::linux_backend
