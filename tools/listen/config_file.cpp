#include "config_file.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>

#include "support/utf8.hpp"

namespace dirudo::listen {

namespace {

// Far above any real settings file; a bigger one (or /dev/zero) is a mistake.
constexpr std::size_t kMaxConfigBytes = 64 * 1024;

constexpr std::string_view kKeys[] = {"output-dir", "auto-record", "sample-rate"};

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string known_keys() {
  std::string list;
  for (const auto key : kKeys) list += (list.empty() ? "" : ", ") + std::string(key);
  return list;
}

std::optional<bool> parse_switch(std::string_view value) {
  for (const auto on : {"on", "yes", "true"}) {
    if (value == on) return true;
  }
  for (const auto off : {"off", "no", "false"}) {
    if (value == off) return false;
  }
  return std::nullopt;
}

// A value that names a directory: absolute, or from the home directory with
// a leading `~/`. Anything else would depend on where the program happens to
// start, which for a service is not the user's choice.
std::variant<std::filesystem::path, std::string> parse_directory(
    std::string_view value, const std::optional<std::string>& home) {
  std::string path;
  if (value == "~" || value.starts_with("~/")) {
    if (!home || home->empty() || !home->starts_with('/')) {
      return std::string("output-dir starts with ~ but HOME is not an absolute path");
    }
    path = *home + std::string(value.substr(1));
  } else if (value.starts_with('~')) {
    return std::string("output-dir: only ~/ (this user's home) is expanded, not '") +
           std::string(value) + "'";
  } else {
    path = std::string(value);
  }
  if (!path.starts_with('/')) {
    return std::string("output-dir wants an absolute path or one that starts with ~/, not '") +
           std::string(value) + "'";
  }
  return std::filesystem::path(path);
}

}  // namespace

std::variant<ConfigSettings, ConfigError> parse_config(std::string_view text,
                                                       std::string_view file_name,
                                                       const std::optional<std::string>& home) {
  ConfigSettings settings;
  std::map<std::string, std::size_t, std::less<>> first_line;
  std::size_t number = 0;
  while (!text.empty()) {
    ++number;
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);  // written on Windows

    const auto refuse = [&](const std::string& why) {
      return ConfigError{std::string(file_name) + ":" + std::to_string(number) + ": " + why};
    };
    if (line.find('\0') != std::string_view::npos || !support::is_valid_utf8(line)) {
      return refuse("not UTF-8 text");
    }
    line = trim(line);
    if (line.empty() || line.starts_with('#')) continue;

    const auto equals = line.find('=');
    const std::string_view key = trim(line.substr(0, equals));
    if (equals == std::string_view::npos || key.empty()) {
      return refuse("expected 'key = value', not '" + std::string(line) + "'");
    }
    const std::string_view value = trim(line.substr(equals + 1));
    bool known = false;
    for (const auto k : kKeys) known = known || k == key;
    if (!known) {
      return refuse("unknown key '" + std::string(key) + "' (known: " + known_keys() + ")");
    }
    if (const auto [at, inserted] = first_line.emplace(std::string(key), number); !inserted) {
      return refuse(std::string(key) + " is set again (first on line " + std::to_string(at->second) +
                    ")");
    }
    if (value.empty()) return refuse(std::string(key) + " needs a value");
    // Quotes would end up in the path; the value is the rest of the line as is.
    if (value.starts_with('"') || value.starts_with('\'')) {
      return refuse("values are written without quotes: " + std::string(value));
    }

    if (key == "output-dir") {
      auto directory = parse_directory(value, home);
      if (auto* why = std::get_if<std::string>(&directory)) return refuse(*why);
      settings.output_dir = std::get<std::filesystem::path>(std::move(directory));
    } else if (key == "auto-record") {
      settings.auto_record = parse_switch(value);
      if (!settings.auto_record) {
        return refuse("auto-record wants on or off (or yes/no, true/false), not '" +
                      std::string(value) + "'");
      }
    } else if (key == "sample-rate") {
      settings.sample_rate = parse_sample_rate(value);
      if (!settings.sample_rate) {
        return refuse("sample-rate wants a whole number of hertz from 1 to " +
                      std::to_string(std::numeric_limits<std::uint32_t>::max()) + ", not '" +
                      std::string(value) + "'");
      }
    }
  }
  return settings;
}

ConfigRead read_config_file(const std::filesystem::path& file, const std::optional<std::string>& home) {
  const std::string name = file.string();
  const auto refuse = [&](const std::string& why) { return ConfigError{name + ": " + why}; };
  // Looked at before it is opened: opening a FIFO would wait for a writer.
  struct stat info {};
  if (stat(name.c_str(), &info) != 0) {
    if (errno == ENOENT) return ConfigMissing{};
    return refuse(std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return refuse("not a regular file");

  std::ifstream in(file, std::ios::binary);
  if (!in) return refuse(std::string("cannot open: ") + std::strerror(errno));
  std::string text(kMaxConfigBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) return refuse("cannot read");
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxConfigBytes) {
    return refuse("larger than " + std::to_string(kMaxConfigBytes / 1024) + " KiB");
  }

  auto parsed = parse_config(text, name, home);
  if (auto* error = std::get_if<ConfigError>(&parsed)) return std::move(*error);
  return std::get<ConfigSettings>(std::move(parsed));
}

Options apply_config(Options options, const ConfigSettings& settings,
                     const std::filesystem::path& default_output_dir) {
  if (!options.output_dir) options.output_dir = settings.output_dir.value_or(default_output_dir);
  if (!options.sample_rate) options.sample_rate = settings.sample_rate;
  // The command line can only turn recording on.
  options.auto_record = options.auto_record || settings.auto_record.value_or(false);
  return options;
}

}  // namespace dirudo::listen
