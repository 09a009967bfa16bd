// Reading a whole file a scenario names (the scenario itself, a WAV source),
// with a problem to report instead of an exception for anything that is not
// a readable regular file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace dirudo::platform::sim {

struct FileBytes {
  std::string bytes;
  std::string problem;  // empty when the file was read whole
};

// Files larger than `max_bytes` are refused unread.
FileBytes read_file_bytes(const std::filesystem::path& path, std::uint64_t max_bytes);

}  // namespace dirudo::platform::sim
