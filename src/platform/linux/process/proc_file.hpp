#pragma once

#include <optional>
#include <string>

namespace dirudo::platform::linux_backend {

// The whole of a file under /proc, or nothing when it cannot be opened or
// read. A process may end between the open and the read (the read then fails
// with ESRCH): that is an answer here, never an exception, as an
// istreambuf_iterator over an ifstream would throw.
std::optional<std::string> read_proc_file(const std::string& path);

}  // namespace dirudo::platform::linux_backend
