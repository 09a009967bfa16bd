#include "options.hpp"

#include <charconv>
#include <limits>

#include "support/utf8.hpp"

namespace dirudo::listen {

namespace {

enum class Takes { Nothing, Value };

struct OptionSpec {
  std::string_view name;
  Takes takes;
};

constexpr OptionSpec kOptions[] = {
    {"--json", Takes::Nothing},          {"--auto-record", Takes::Nothing},
    {"--exit-when-ready", Takes::Nothing}, {"--help", Takes::Nothing},
    {"--version", Takes::Nothing},       {"--output-dir", Takes::Value},
    {"--sample-rate", Takes::Value},     {"--scenario", Takes::Value},
    {"--enable-accessibility", Takes::Nothing}, {"--disable-accessibility", Takes::Nothing},
    {"--check", Takes::Nothing},         {"--ask-to-share", Takes::Nothing},
    {"--config", Takes::Value},
};

const OptionSpec* find_option(std::string_view name) {
  for (const auto& spec : kOptions) {
    if (spec.name == name) return &spec;
  }
  return nullptr;
}

}  // namespace

std::optional<std::uint32_t> parse_sample_rate(std::string_view text) {
  std::uint32_t hz = 0;
  const auto* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, hz);
  if (text.empty() || error != std::errc() || stop != end || hz == 0) return std::nullopt;
  return hz;
}

ParsedCommandLine parse_command_line(std::span<const std::string_view> args) {
  Options options;
  bool help = false;
  bool version = false;
  std::optional<SetUpLaunchers> launchers;
  bool check = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto equals = arg.find('=');
    const std::string_view name = arg.starts_with("--") ? arg.substr(0, equals) : arg;
    const OptionSpec* spec = find_option(name);
    if (spec == nullptr) {
      if (!arg.starts_with("-")) return UsageError{"unexpected argument '" + std::string(arg) + "'"};
      return UsageError{"unknown option '" + std::string(name) + "'"};
    }

    std::string_view value;
    if (spec->takes == Takes::Value) {
      if (equals != std::string_view::npos) {
        value = arg.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return UsageError{"option '" + std::string(name) + "' needs a value"};
      }
      if (value.empty()) return UsageError{"option '" + std::string(name) + "' needs a value"};
    } else if (equals != std::string_view::npos) {
      return UsageError{"option '" + std::string(name) + "' takes no value"};
    }

    if (name == "--json") {
      options.json = true;
    } else if (name == "--auto-record") {
      options.auto_record = true;
    } else if (name == "--ask-to-share") {
      options.ask_to_share = true;
    } else if (name == "--exit-when-ready") {
      options.exit_when_ready = true;
    } else if (name == "--help") {
      help = true;
    } else if (name == "--version") {
      version = true;
    } else if (name == "--check") {
      check = true;
    } else if (name == "--enable-accessibility" || name == "--disable-accessibility") {
      const bool enable = name == "--enable-accessibility";
      if (launchers && launchers->enable != enable) {
        return UsageError{"--enable-accessibility and --disable-accessibility exclude each other"};
      }
      launchers = SetUpLaunchers{enable};
    } else if (name == "--output-dir") {
      // The recordings' names are made as text: a directory whose bytes are
      // not UTF-8 would get the mixed file and lose the other two.
      if (!support::is_valid_utf8(value)) return UsageError{"--output-dir wants a path in UTF-8"};
      options.output_dir = std::filesystem::path(std::string(value));
    } else if (name == "--scenario") {
      options.scenario = std::filesystem::path(std::string(value));
    } else if (name == "--config") {
      options.config = std::filesystem::path(std::string(value));
    } else if (name == "--sample-rate") {
      options.sample_rate = parse_sample_rate(value);
      if (!options.sample_rate) {
        return UsageError{"--sample-rate wants a whole number of hertz from 1 to " +
                          std::to_string(std::numeric_limits<std::uint32_t>::max()) + ", not '" +
                          std::string(value) + "'"};
      }
    }
  }
  // Asking for help wins over everything else on the line, as is customary.
  if (help) return ShowHelp{};
  if (version) return ShowVersion{};
  if (launchers && check) {
    return UsageError{"--check changes nothing, so it goes with neither --enable-accessibility nor "
                      "--disable-accessibility"};
  }
  if (check) return CheckDesktop{options.output_dir, options.config};
  if (launchers) return *launchers;
  return options;
}

std::string usage_text() {
  return R"(usage: dirudo-listen [options]

Watches the desktop for online meetings and prints each event as it arrives.
Ctrl-C stops; a recording in progress still gets its files written first.

options:
  --json               one JSON object per line instead of readable lines
  --auto-record        record every meeting as soon as it is detected
  --output-dir DIR     where recordings go (created if missing; default: .)
  --sample-rate HZ     recording sample rate (default: 16000)
  --scenario FILE      play a scripted sim desktop instead of the real one
  --config FILE        read output-dir, auto-record and sample-rate from FILE
                       (key = value lines; options given here win; an
                       output directory set nowhere is the Music folder, else
                       ~/Recordings); a missing FILE means the defaults
  --ask-to-share       let the desktop ask which window to share, where it
                       asks before it gives a window's picture (GNOME's
                       chooser, at each new meeting window), so that
                       speakers can be told; never asked without it
  --exit-when-ready    stop after the first recording is ready, or after the
                       first meeting ends without one
  --enable-accessibility
                       make this user's launchers start browsers and meeting
                       apps so that they show their participants, and turn
                       the desktop's accessibility switch on; then exit
  --disable-accessibility
                       undo exactly what --enable-accessibility did; then exit
  --check              tell what works on this desktop for a meeting (the
                       backend, the sound server, the display, the
                       accessibility bus, each running meeting app, the
                       output directory), each missing part with its fix;
                       changes nothing; exits 0 when a meeting would be
                       fully handled, 1 otherwise
  --help               show this text
  --version            show the version

exit status: 0 done, 1 failed (for example a recording's files could not be
written), 2 bad command line or config file, 130 interrupted twice while
finishing.
)";
}

}  // namespace dirudo::listen
