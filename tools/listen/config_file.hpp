// dirudo-listen's settings file (--config FILE; the user service reads
// $XDG_CONFIG_HOME/dirudo/listen.conf): one `key = value` a line, `#`
// comment lines, blank lines. The file is outside input: every line that is
// not understood is refused with its file and line, nothing is guessed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "options.hpp"

namespace dirudo::listen {

struct ConfigSettings {
  std::optional<std::filesystem::path> output_dir;
  std::optional<bool> auto_record;
  std::optional<std::uint32_t> sample_rate;
};

// The file does not exist: the defaults hold.
struct ConfigMissing {};

// "FILE:LINE: what is wrong", or "FILE: what is wrong" for the whole file.
struct ConfigError {
  std::string message;
};

using ConfigRead = std::variant<ConfigSettings, ConfigMissing, ConfigError>;

// `file_name` names the file in messages. `home` expands a value's leading
// `~/` (or a lone `~`); without it such a value is refused. Nothing else is
// expanded: `$HOME/x` is a relative path, and refused as one.
std::variant<ConfigSettings, ConfigError> parse_config(std::string_view text,
                                                       std::string_view file_name,
                                                       const std::optional<std::string>& home);

// Reads and parses `file`: a missing file is ConfigMissing; anything but a
// regular file, or one over 64 KiB, is refused.
ConfigRead read_config_file(const std::filesystem::path& file, const std::optional<std::string>& home);

// What the command line left unset, taken from the file; an output
// directory neither gives is `default_output_dir`.
Options apply_config(Options options, const ConfigSettings& settings,
                     const std::filesystem::path& default_output_dir);

}  // namespace dirudo::listen
