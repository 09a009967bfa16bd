// Whether recordings could be written where --output-dir (or the current
// directory) says, found without creating or writing anything.
#pragma once

#include <filesystem>

#include "check/report.hpp"

namespace dirudo::listen::check {

// A directory that exists must be writable and searchable; one that does not
// must have its nearest existing ancestor be a writable directory, since
// dirudo-listen makes the rest.
Fact output_dir_fact(const std::filesystem::path& dir);

}  // namespace dirudo::listen::check
