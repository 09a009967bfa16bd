// The participant scan: reads the participant entries (menu items) of a
// meeting app's accessibility tree, with their names and on-screen
// rectangles. It never decides who speaks; the status words apps append to
// labels are only cut off the names.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"

namespace dirudo::speakers {

// One participant entry, in global screen points (origin at the top left of
// the main display).
struct Participant {
  std::string name;  // never empty
  double x = 0, y = 0, width = 0, height = 0;

  friend bool operator==(const Participant&, const Participant&) = default;
};

// Texts that end the name part of a label, matched exactly and
// case-sensitively wherever they stand.
inline constexpr std::array<std::string_view, 5> kStatusSuffixes = {
    ", muted", ", unmuted", ", speaking", ", not speaking", ", Context menu",
};

// The deepest level the walk for entries visits (the application is 0).
inline constexpr int kMaxParticipantDepth = 39;
// The deepest level below a menu item that is searched for a static text.
inline constexpr int kMaxStaticTextDepth = 8;
// Entries must be larger than this on both sides, in points.
inline constexpr double kMinParticipantSide = 10.0;

// The participants of process `pid`, in tree order; empty when the process
// has no accessibility element.
std::vector<Participant> scan_participants(platform::Platform& platform, std::int32_t pid);

// Appends the participants found at and below `element`, which sits at
// `depth`. The children of a menu item are not walked for further entries.
void collect_participants(platform::Accessibility& ax, const platform::AxElementRef& element,
                          int depth, std::vector<Participant>& out);

// The first non-empty static text at or below `element` (at `depth`), depth
// first in child order.
std::optional<std::string> first_static_text(platform::Accessibility& ax,
                                             const platform::AxElementRef& element, int depth);

// The label up to its first status text, without surrounding Unicode
// White_Space; nothing when that leaves nothing.
std::optional<std::string> participant_name(std::string_view label);

}  // namespace dirudo::speakers
