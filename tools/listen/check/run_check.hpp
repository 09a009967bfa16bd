// dirudo-listen --check: asks every part of the desktop a meeting needs,
// each within its limit, prints one fact a line and returns the exit status
// (0: a meeting would be fully handled, 1: something is missing). It starts
// nothing and writes nothing.
#pragma once

#include <filesystem>
#include <ostream>

namespace dirudo::listen::check {

int run_check(const std::filesystem::path& output_dir, std::ostream& out);

}  // namespace dirudo::listen::check
