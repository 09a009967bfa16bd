// Running a program without some of this process's variables: ChildProcess
// passes the test's environment on, and a Wayland session's programs must
// not see the X display or the Wayland socket of another session.
#pragma once

#include <string>
#include <vector>

namespace dirudo::testing {

// `argv` run through env(1) without the variables `names`; env execs, so the
// process's ID is the program's.
std::vector<std::string> without_variables(const std::vector<std::string>& names,
                                           const std::vector<std::string>& argv);

}  // namespace dirudo::testing
