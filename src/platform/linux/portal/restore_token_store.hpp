// The ScreenCast portal's restore token, kept between runs: with it the
// desktop gives the same grant again without asking, where it still can.
// One file, readable by this user alone, replaced whole by each new token.
#pragma once

#include <filesystem>
#include <string>

namespace dirudo::platform::linux_backend {

class RestoreTokenStore {
 public:
  // $XDG_STATE_HOME/dirudo/screencast-restore-token, or under
  // ~/.local/state when XDG_STATE_HOME is not set or not absolute; empty
  // when neither can be told.
  static std::filesystem::path default_path();

  explicit RestoreTokenStore(std::filesystem::path file = default_path())
      : file_(std::move(file)) {}

  // The kept token; empty when there is none, or when the file holds
  // anything but a token's printable ASCII (it goes to the portal as is).
  std::string load() const;
  // Keeps `token` in place of the last one (its directory made, mode 0700,
  // the file mode 0600, written beside and renamed over); false when it
  // could not be written or is not a token.
  bool save(const std::string& token) const;

  const std::filesystem::path& path() const { return file_; }

 private:
  std::filesystem::path file_;
};

// Whether `text` can be a restore token: 1 to 512 printable ASCII
// characters.
bool is_restore_token(const std::string& text);

}  // namespace dirudo::platform::linux_backend
