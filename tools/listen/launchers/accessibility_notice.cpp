#include "launchers/accessibility_notice.hpp"

#include "launchers/accessible_launchers.hpp"

namespace dirudo::listen {

namespace {

bool has_argument(const std::string& command_line, std::string_view argument) {
  // Arguments apart by NUL; a program that rewrote its command line has them
  // in one string, apart by spaces.
  std::size_t at = 0;
  while ((at = command_line.find(argument, at)) != std::string::npos) {
    const std::size_t end = at + argument.size();
    const bool starts = at == 0 || command_line[at - 1] == '\0' || command_line[at - 1] == ' ';
    const bool ends = end == command_line.size() || command_line[end] == '\0' || command_line[end] == ' ';
    if (starts && ends) return true;
    at = end;
  }
  return false;
}

}  // namespace

std::optional<platform::linux_backend::AppIdentity> identify_running_app(
    const platform::linux_backend::ProcRoot& proc, pid_t pid) {
  namespace lb = platform::linux_backend;
  if (pid <= 0) return std::nullopt;
  const auto command_line = lb::read_command_line(proc, pid);
  if (!command_line.is_ok() || lb::is_helper_command_line(command_line.value)) return std::nullopt;
  lb::ProcessFacts facts;
  if (const auto flatpak = lb::read_flatpak_app_id(proc, pid); flatpak.is_ok()) {
    facts.flatpak_app_id = flatpak.value;
  }
  if (const auto executable = lb::read_executable_name(proc, pid); executable.is_ok()) {
    facts.executable = executable.value;
  }
  facts.first_argument = lb::first_argument_name(command_line.value);
  return lb::identify_app(facts);
}

std::optional<std::string> missing_accessibility_notice(pid_t pid,
                                                        const platform::linux_backend::ProcRoot& proc) {
  namespace lb = platform::linux_backend;
  const auto app = identify_running_app(proc, pid);
  if (!app) return std::nullopt;
  const auto command_line = lb::read_command_line(proc, pid);
  if (!command_line.is_ok()) return std::nullopt;
  const auto change = launch_change_for(app->bundle_id);
  if (!change || change->argument.empty() || has_argument(command_line.value, change->argument)) {
    return std::nullopt;
  }
  return std::string(app->window_owner) + " (pid " + std::to_string(pid) + ") was started without " +
         std::string(change->argument) +
         ", so its participants cannot be read and no speakers are reported; run "
         "`dirudo-listen --enable-accessibility` and start it again";
}

}  // namespace dirudo::listen
