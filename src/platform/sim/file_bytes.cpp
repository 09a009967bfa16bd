#include "platform/sim/file_bytes.hpp"

#include <array>
#include <fstream>
#include <system_error>

namespace dirudo::platform::sim {

namespace fs = std::filesystem;

FileBytes read_file_bytes(const fs::path& path, std::uint64_t max_bytes) {
  FileBytes file;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) {
    file.problem = "no such file";
    return file;
  }
  if (ec) {
    file.problem = "cannot be read (" + ec.message() + ")";
    return file;
  }
  // A directory opens as a stream on Linux, and reading it then throws.
  if (status.type() != fs::file_type::regular) {
    file.problem = "not a regular file";
    return file;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (!ec && size > max_bytes) {
    file.problem = "larger than " + std::to_string(max_bytes) + " bytes";
    return file;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    file.problem = "cannot be opened for reading";
    return file;
  }
  // istream::read turns a failing read into the badbit rather than throwing.
  std::array<char, 1 << 16> buffer;
  while (in.read(buffer.data(), buffer.size()) || in.gcount() > 0) {
    file.bytes.append(buffer.data(), static_cast<std::size_t>(in.gcount()));
    if (file.bytes.size() > max_bytes) {  // it grew while being read
      file.problem = "larger than " + std::to_string(max_bytes) + " bytes";
      file.bytes.clear();
      return file;
    }
  }
  if (in.bad()) {
    file.problem = "cannot be read";
    file.bytes.clear();
  }
  return file;
}

}  // namespace dirudo::platform::sim
