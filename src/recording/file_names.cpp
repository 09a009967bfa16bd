#include "recording/file_names.hpp"

#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "support/utf8_lossy.hpp"

namespace dirudo {

namespace fs = std::filesystem;

namespace {

// Process-wide; never destroyed, since detached writers may release their
// names while the process exits.
struct Registry {
  std::mutex mutex;
  std::set<fs::path> held;
};

Registry& registry() {
  static Registry* const instance = new Registry;
  return *instance;
}

// Anything at the path, a dangling link included, makes the name taken:
// writing would replace or follow it.
bool occupied(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(path, ec);
  if (ec) return ec != std::errc::no_such_file_or_directory;  // unknown: assume taken
  return status.type() != fs::file_type::not_found;
}

fs::path registry_key(const fs::path& base) {
  std::error_code ec;
  fs::path absolute = fs::absolute(base, ec);
  if (ec) absolute = base;
  return absolute.lexically_normal();
}

}  // namespace

RecordingPaths recording_paths(const fs::path& output_dir, std::int64_t seconds,
                               std::uint32_t attempt) {
  std::string name = std::to_string(seconds < 0 ? 0 : seconds) + "-meeting";
  if (attempt > 1) name += "-" + std::to_string(attempt);
  RecordingPaths paths;
  paths.base = output_dir / name;
  paths.mixed = fs::path(paths.base).replace_extension("wav");
  const std::string base_text = support::utf8_lossy(paths.base.native());
  paths.others = fs::path(base_text + "-others.wav");
  paths.self = fs::path(base_text + "-self.wav");
  return paths;
}

RecordingReservation::RecordingReservation(RecordingReservation&& other) noexcept
    : paths_(std::move(other.paths_)), key_(std::exchange(other.key_, fs::path())) {}

RecordingReservation& RecordingReservation::operator=(RecordingReservation&& other) noexcept {
  if (this != &other) {
    release();
    paths_ = std::move(other.paths_);
    key_ = std::exchange(other.key_, fs::path());
  }
  return *this;
}

RecordingReservation::~RecordingReservation() { release(); }

void RecordingReservation::release() {
  if (key_.empty()) return;
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.held.erase(key_);
  key_.clear();
}

RecordingReservation reserve_recording_paths(const fs::path& output_dir, std::int64_t seconds) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (std::uint32_t attempt = 1;; ++attempt) {
    RecordingPaths paths = recording_paths(output_dir, seconds, attempt);
    fs::path key = registry_key(paths.base);
    if (r.held.count(key) != 0) continue;
    if (occupied(paths.mixed) || occupied(paths.others) || occupied(paths.self)) continue;
    r.held.insert(key);
    RecordingReservation reservation;
    reservation.paths_ = std::move(paths);
    reservation.key_ = std::move(key);
    return reservation;
  }
}

}  // namespace dirudo
