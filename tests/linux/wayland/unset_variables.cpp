/*
 * Builds a command line and starts nothing: names {"A"} with argv {"prog", "x"} give env -u A --
 * prog x.
 */
#include "unset_variables.hpp"

namespace dirudo::testing {

std::vector<std::string> without_variables(const std::vector<std::string>& names,
                                           const std::vector<std::string>& argv) {
  if (names.empty()) return argv;
  std::vector<std::string> out{"env"};
  for (const auto& name : names) {
    out.push_back("-u");
    out.push_back(name);
  }
  // Ends env's own options before the program's words.
  out.push_back("--");
  out.insert(out.end(), argv.begin(), argv.end());
  return out;
}

}  // namespace dirudo::testing
