// The page's speaking ring as the end-to-end tests check it: the reported
// speakers move from tile to tile in page order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/event.hpp"

namespace dirudo::testing {

inline std::optional<std::size_t> position(const std::vector<std::string>& ring,
                                           const std::string& name) {
  const auto at = std::find(ring.begin(), ring.end(), name);
  if (at == ring.end()) return std::nullopt;
  return static_cast<std::size_t>(at - ring.begin());
}

// Whether the reported speakers moved as the ring does: each one the next
// tile's participant after the one before.
inline bool follows_ring(const std::vector<std::string>& speakers,
                         const std::vector<std::string>& ring) {
  for (std::size_t i = 1; i < speakers.size(); ++i) {
    const auto before = position(ring, speakers[i - 1]);
    const auto now = position(ring, speakers[i]);
    if (!before || !now || *now != (*before + 1) % ring.size()) return false;
  }
  return true;
}

// The single speakers in the order they were reported, each change once.
inline std::vector<std::string> single_speakers(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const Event& e : events) {
    if (e.kind != EventKind::SpeakerChanged || e.speakers.size() != 1) continue;
    if (out.empty() || out.back() != e.speakers.front()) out.push_back(e.speakers.front());
  }
  return out;
}

}  // namespace dirudo::testing
