#include "speakers/participants.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstddef>

#include "speakers/bounded_text.hpp"

namespace dirudo::speakers {

namespace {

using platform::Accessibility;
using platform::AxElementRef;

const std::string kRole = "AXRole";
const std::string kValue = "AXValue";
const std::string kTitle = "AXTitle";
const std::string kDescription = "AXDescription";

std::optional<std::string> attribute_text(Accessibility& ax, const AxElementRef& element,
                                          const std::string& attribute) {
  return bounded_text(ax.copy_string_attribute(element, attribute));
}

bool has_role(Accessibility& ax, const AxElementRef& element, std::string_view role) {
  const std::optional<std::string> read = attribute_text(ax, element, kRole);
  return read && *read == role;
}

// Trims characters with the White_Space property from both ends, in one
// forward pass (offsets stay 64-bit, whatever the length). Bytes that do not
// decode end the trim like any other character that is not a space.
std::string_view trim_white_space(std::string_view text) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int64_t>(text.size());
  std::int64_t begin = -1;  // the first character that is not a space
  std::int64_t end = 0;     // just past the last one
  for (std::int64_t i = 0; i < length;) {
    const std::int64_t at = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) continue;
    if (begin < 0) begin = at;
    end = i;
  }
  if (begin < 0) return {};
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// A menu item: its name and rectangle, or nothing when it is not a
// participant.
std::optional<Participant> read_entry(Accessibility& ax, const AxElementRef& item) {
  // A static text inside the entry is the name exactly as shown.
  std::optional<std::string> name = first_static_text(ax, item, 0);
  if (!name) {
    std::optional<std::string> label = attribute_text(ax, item, kTitle);
    if (!label || label->empty()) label = attribute_text(ax, item, kDescription);
    name = participant_name(label ? *label : std::string_view());
    if (!name) return std::nullopt;
  }
  const std::optional<platform::AxPoint> position = ax.copy_position(item);
  if (!position) return std::nullopt;
  const std::optional<platform::AxSize> size = ax.copy_size(item);
  if (!size) return std::nullopt;
  // Written as "not greater" so that a NaN side is refused too.
  if (!(size->width > kMinParticipantSide) || !(size->height > kMinParticipantSide)) {
    return std::nullopt;
  }
  return Participant{std::move(*name), position->x, position->y, size->width, size->height};
}

}  // namespace

std::vector<Participant> scan_participants(platform::Platform& platform, std::int32_t pid) {
  Accessibility& ax = platform.accessibility();
  const AxElementRef app = ax.application_element(pid);
  std::vector<Participant> out;
  if (!app) return out;
  // Some apps expose their full tree only once asked to; what it answers
  // does not matter.
  ax.set_enhanced_user_interface(app);
  collect_participants(ax, app, 0, out);
  return out;
}

void collect_participants(Accessibility& ax, const AxElementRef& element, int depth,
                          std::vector<Participant>& out) {
  if (depth > kMaxParticipantDepth) return;
  if (has_role(ax, element, "AXMenuItem")) {
    if (std::optional<Participant> p = read_entry(ax, element)) out.push_back(std::move(*p));
    return;
  }
  for (const AxElementRef& child : ax.copy_children(element)) {
    collect_participants(ax, child, depth + 1, out);
  }
}

std::optional<std::string> first_static_text(Accessibility& ax, const AxElementRef& element,
                                             int depth) {
  if (depth > kMaxStaticTextDepth) return std::nullopt;
  if (has_role(ax, element, "AXStaticText")) {
    std::optional<std::string> value = attribute_text(ax, element, kValue);
    if (value && !value->empty()) return value;
  }
  for (const AxElementRef& child : ax.copy_children(element)) {
    if (std::optional<std::string> text = first_static_text(ax, child, depth + 1)) return text;
  }
  return std::nullopt;
}

std::optional<std::string> participant_name(std::string_view label) {
  std::size_t cut = label.size();
  for (std::string_view suffix : kStatusSuffixes) {
    const std::size_t at = label.find(suffix);
    if (at != std::string_view::npos && at < cut) cut = at;
  }
  const std::string_view name = trim_white_space(label.substr(0, cut));
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

}  // namespace dirudo::speakers
