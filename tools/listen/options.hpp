// The command line of dirudo-listen.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace dirudo::listen {

struct Options {
  bool json = false;
  bool auto_record = false;
  bool exit_when_ready = false;
  // Let the desktop ask which window to share for the speakers (a chooser
  // at each new meeting window on GNOME); off: it is never asked.
  bool ask_to_share = false;
  std::optional<std::filesystem::path> output_dir;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::filesystem::path> scenario;
  // --config FILE: settings for what the command line leaves unset.
  std::optional<std::filesystem::path> config;
};

struct ShowHelp {};
struct ShowVersion {};
// --enable-accessibility (enable) or --disable-accessibility.
struct SetUpLaunchers {
  bool enable = true;
};
// --check: what works on this desktop; only --output-dir (or the output
// directory of --config's file) counts with it.
struct CheckDesktop {
  std::optional<std::filesystem::path> output_dir;
  std::optional<std::filesystem::path> config;
};
// The command line is wrong; `message` says how.
struct UsageError {
  std::string message;
};

using ParsedCommandLine = std::variant<Options, ShowHelp, ShowVersion, UsageError, SetUpLaunchers,
                                       CheckDesktop>;

// `args` excludes the program name. Options take their value as the next
// argument or after "=".
ParsedCommandLine parse_command_line(std::span<const std::string_view> args);

// A whole number of hertz from 1 to 4294967295, in digits alone.
std::optional<std::uint32_t> parse_sample_rate(std::string_view text);

// The help text, ending in a newline.
std::string usage_text();

}  // namespace dirudo::listen
