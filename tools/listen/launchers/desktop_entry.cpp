#include "launchers/desktop_entry.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace dirudo::listen {

namespace {

// One argument of an Exec value: where it stands and its text unquoted.
struct Argument {
  std::size_t begin;
  std::size_t end;
  std::string text;
};

// Splits as the desktop entry format says: arguments apart by spaces, a
// quoted one in double quotes with \" \` \$ \\ inside. Nothing for an
// unclosed quote.
std::optional<std::vector<Argument>> split_exec(std::string_view exec) {
  std::vector<Argument> arguments;
  std::size_t i = 0;
  while (i < exec.size()) {
    if (exec[i] == ' ' || exec[i] == '\t') {
      ++i;
      continue;
    }
    Argument argument{i, i, {}};
    bool quoted = false;
    while (i < exec.size() && (quoted || (exec[i] != ' ' && exec[i] != '\t'))) {
      const char c = exec[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (quoted && c == '\\' && i + 1 < exec.size()) {
        argument.text += exec[++i];
      } else {
        argument.text += c;
      }
      ++i;
    }
    if (quoted) return std::nullopt;
    argument.end = i;
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

std::string basename_of(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool is_assignment(std::string_view text) {
  const auto equals = text.find('=');
  return equals != std::string_view::npos && equals > 0 && !text.starts_with("-");
}

// Where things stand in a split Exec value.
struct ExecShape {
  std::size_t program = 0;          // index of the program (past env and its assignments)
  bool env_prefix = false;          // the value starts with env
  std::optional<std::size_t> run;   // `flatpak run`: index of "run"
  std::optional<std::size_t> app;   // its app ID
};

std::optional<ExecShape> shape_of(const std::vector<Argument>& args) {
  if (args.empty()) return std::nullopt;
  ExecShape shape;
  if (basename_of(args[0].text) == "env") {
    shape.env_prefix = true;
    std::size_t i = 1;
    while (i < args.size() && is_assignment(args[i].text)) ++i;
    if (i == args.size()) return std::nullopt;
    shape.program = i;
  }
  const std::size_t p = shape.program;
  if (basename_of(args[p].text) == "flatpak" && p + 1 < args.size() && args[p + 1].text == "run") {
    shape.run = p + 1;
    for (std::size_t i = p + 2; i < args.size(); ++i) {
      if (!args[i].text.starts_with("-")) {
        shape.app = i;
        break;
      }
    }
    if (!shape.app) return std::nullopt;
  }
  return shape;
}

bool carries(const std::vector<Argument>& args, std::string_view text) {
  for (const auto& a : args) {
    if (a.text == text) return true;
  }
  return false;
}

// Lines of an entry with their group, as the format has them.
template <class Visit>
void for_each_line(std::string_view entry, Visit visit) {
  std::string_view group;
  std::size_t at = 0;
  while (at < entry.size()) {
    const auto newline = entry.find('\n', at);
    const std::size_t end = newline == std::string_view::npos ? entry.size() : newline;
    const std::string_view line = entry.substr(at, end - at);
    if (line.starts_with("[") && line.ends_with("]")) group = line.substr(1, line.size() - 2);
    visit(group, line, at);
    at = end + 1;
  }
}

// The value of a "Key=value" line (spaces around '=' allowed), or nothing.
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  if (!line.starts_with(key)) return std::nullopt;
  std::string_view rest = line.substr(key.size());
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  if (!rest.starts_with('=')) return std::nullopt;
  rest.remove_prefix(1);
  while (rest.starts_with(' ')) rest.remove_prefix(1);
  return rest;
}

}  // namespace

std::optional<std::string> entry_value(std::string_view entry, std::string_view group,
                                       std::string_view key) {
  std::optional<std::string> found;
  for_each_line(entry, [&](std::string_view in_group, std::string_view line, std::size_t) {
    if (found || in_group != group) return;
    if (auto value = value_of(line, key)) found = std::string(*value);
  });
  return found;
}

std::optional<EntryProgram> exec_program(std::string_view exec) {
  const auto args = split_exec(exec);
  if (!args) return std::nullopt;
  const auto shape = shape_of(*args);
  if (!shape) return std::nullopt;
  EntryProgram program;
  program.binary = basename_of((*args)[shape->program].text);
  if (shape->app) program.flatpak_app_id = (*args)[*shape->app].text;
  return program;
}

std::optional<std::string> exec_with(std::string_view exec, const LaunchChange& change) {
  const auto args = split_exec(exec);
  if (!args) return std::nullopt;
  const auto shape = shape_of(*args);
  if (!shape) return std::nullopt;
  // Insertions as (position in the value, text), made back to front.
  std::vector<std::pair<std::size_t, std::string>> inserts;
  if (shape->run) {
    const std::string env = "--env=" + std::string(change.variable);
    if (!change.variable.empty() && !carries(*args, env)) {
      inserts.emplace_back((*args)[*shape->run].end, " " + env);
    }
    if (!change.argument.empty() && !carries(*args, change.argument)) {
      inserts.emplace_back((*args)[*shape->app].end, " " + std::string(change.argument));
    }
  } else {
    if (!change.variable.empty() && !carries(*args, change.variable)) {
      if (shape->env_prefix) {
        inserts.emplace_back((*args)[0].end, " " + std::string(change.variable));
      } else {
        inserts.emplace_back((*args)[0].begin, "env " + std::string(change.variable) + " ");
      }
    }
    if (!change.argument.empty() && !carries(*args, change.argument)) {
      inserts.emplace_back((*args)[shape->program].end, " " + std::string(change.argument));
    }
  }
  std::string out(exec);
  // Back to front, so that each position still holds when its turn comes.
  std::sort(inserts.begin(), inserts.end(),
            [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& [at, text] : inserts) out.insert(at, text);
  return out;
}

std::optional<std::string> entry_with(std::string_view entry, const LaunchChange& change) {
  std::string out;
  out.reserve(entry.size() + 64);
  bool ok = true;
  std::size_t copied = 0;
  for_each_line(entry, [&](std::string_view group, std::string_view line, std::size_t at) {
    if (!ok) return;
    const bool entry_group = group == "Desktop Entry" || group.starts_with("Desktop Action ");
    const auto exec = entry_group ? value_of(line, "Exec") : std::nullopt;
    if (!exec) return;
    const auto changed = exec_with(*exec, change);
    if (!changed) {
      ok = false;
      return;
    }
    const std::size_t value_at = at + static_cast<std::size_t>(exec->data() - line.data());
    out.append(entry.substr(copied, value_at - copied));
    out.append(*changed);
    copied = value_at + exec->size();
  });
  if (!ok) return std::nullopt;
  out.append(entry.substr(copied));
  return out;
}

}  // namespace dirudo::listen
