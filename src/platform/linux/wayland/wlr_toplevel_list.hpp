// The toplevels a compositor announces through
// zwlr_foreign_toplevel_manager_v1, kept as the protocol updates them. A
// handle's title, app id and state events change a pending copy that its
// `done` event makes current, so a window is never listed half-updated,
// and one that has had no `done` yet is not listed at all.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/linux/windows/window_source.hpp"

namespace dirudo::platform::linux_backend {

class WlrToplevelList {
 public:
  // The protocol's state values.
  static constexpr std::uint32_t kMaximized = 0;
  static constexpr std::uint32_t kMinimized = 1;
  static constexpr std::uint32_t kActivated = 2;
  static constexpr std::uint32_t kFullscreen = 3;

  // A new handle; its key, never given again.
  std::uint64_t add();
  void set_title(std::uint64_t key, std::string title);
  void set_app_id(std::uint64_t key, std::string app_id);
  void set_state(std::uint64_t key, std::span<const std::uint32_t> states);
  void done(std::uint64_t key);
  void closed(std::uint64_t key);
  // Every toplevel gone at once (the connection lost); keys are still not
  // given again.
  void clear();

  // Whether what windows() gives changed since the last call.
  bool take_changed();
  // The listed toplevels: the activated one first (the protocol tells no
  // other stacking), then the others in the order they came. On screen
  // unless minimised; no PID and no bounds (the protocol gives neither);
  // layer 0.
  std::vector<SourceWindow> windows() const;

 private:
  struct Facts {
    Field<std::string> title;
    Field<std::string> app_id;
    bool minimized = false;
    bool activated = false;
  };
  struct Entry {
    Facts pending;
    std::optional<Facts> current;
  };

  std::map<std::uint64_t, Entry> entries_;
  std::uint64_t next_key_ = 1;
  bool changed_ = false;
};

}  // namespace dirudo::platform::linux_backend
