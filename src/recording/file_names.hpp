// The three file names of one recording, and the reservation that keeps two
// recordings from ever writing to the same names.
#pragma once

#include <cstdint>
#include <filesystem>

namespace dirudo {

struct RecordingPaths {
  std::filesystem::path base;    // <dir>/<seconds>-meeting[-<n>]
  std::filesystem::path mixed;   // base + ".wav"
  std::filesystem::path others;  // base as text + "-others.wav"
  std::filesystem::path self;    // base as text + "-self.wav"
};

// The names for `seconds` (0 when negative) in `output_dir`; `attempt` 1 is
// "{}-meeting", attempt n > 1 is "{}-meeting-n". The others and self names
// go through text, so bytes of the directory that are not UTF-8 become
// U+FFFD there while the mixed name keeps them.
RecordingPaths recording_paths(const std::filesystem::path& output_dir, std::int64_t seconds,
                               std::uint32_t attempt = 1);

// Holds a base name for this process until it is released (destroyed):
// from reservation until the writer has finished the files.
class RecordingReservation {
 public:
  RecordingReservation() = default;
  RecordingReservation(RecordingReservation&& other) noexcept;
  RecordingReservation& operator=(RecordingReservation&& other) noexcept;
  RecordingReservation(const RecordingReservation&) = delete;
  RecordingReservation& operator=(const RecordingReservation&) = delete;
  ~RecordingReservation();

  const RecordingPaths& paths() const { return paths_; }
  void release();

 private:
  friend RecordingReservation reserve_recording_paths(const std::filesystem::path&, std::int64_t);
  RecordingPaths paths_;
  std::filesystem::path key_;  // empty: holds nothing
};

// The first names, counting up from "{}-meeting", of which no file exists
// on disk and whose base no recording of this process holds.
RecordingReservation reserve_recording_paths(const std::filesystem::path& output_dir,
                                             std::int64_t seconds);

}  // namespace dirudo
