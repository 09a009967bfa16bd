// The participant walk over arbitrary accessibility trees: any shape and
// depth, any role, texts of any bytes and length, missing or unreadable
// attributes, and rectangles with awkward numbers. Every entry found must
// have a name and sides above the minimum; a name cut from a label must
// follow the label rules (cut at the first status text, trimmed of
// White_Space, never empty).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "helpers/fake_accessibility.hpp"
#include "helpers/fake_desktop.hpp"
#include "speakers/participants.hpp"
#include "support/utf8.hpp"

namespace {

using dirudo::testing::FakeAxElement;
using dirudo::testing::FakeAxNode;
namespace fuzz = dirudo::fuzz;
namespace speakers = dirudo::speakers;

constexpr std::int32_t kPid = 4242;
constexpr std::size_t kMaxNodes = 2000;

dirudo::platform::Field<std::string> role(FuzzedDataProvider& in) {
  using Text = dirudo::platform::Field<std::string>;
  switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
    case 1:
      return Text::ok("AXMenuItem");
    case 2:
      return Text::ok("AXStaticText");
    case 3:
      return Text::ok("AXGroup");
    default:
      return fuzz::text_field(in);
  }
}

// Node 0 is the application; each later node hangs below an earlier one, so
// the result is a tree (a chain when every node takes the one before).
FakeAxNode tree(FuzzedDataProvider& in) {
  std::vector<FakeAxNode> nodes;
  const auto count = in.ConsumeIntegralInRange<std::size_t>(1, kMaxNodes);
  for (std::size_t i = 0; i < count && (i == 0 || in.remaining_bytes() > 0); ++i) {
    auto node = std::make_shared<FakeAxElement>();
    node->role = role(in);
    node->value = fuzz::text_field(in);
    node->title = fuzz::text_field(in);
    node->description = fuzz::text_field(in);
    if (in.ConsumeIntegralInRange(0, 7) != 0) {
      node->position = dirudo::platform::AxPoint{fuzz::number(in), fuzz::number(in)};
    }
    if (in.ConsumeIntegralInRange(0, 7) != 0) {
      node->size = dirudo::platform::AxSize{fuzz::number(in), fuzz::number(in)};
    }
    if (i > 0) {
      const std::size_t parent =
          in.ConsumeBool() ? i - 1 : in.ConsumeIntegralInRange<std::size_t>(0, i - 1);
      nodes[parent]->children.push_back(node);
    }
    nodes.push_back(std::move(node));
  }
  return nodes.front();
}

bool is_space(UChar32 c) { return c >= 0 && u_isUWhiteSpace(c); }

// The characters of `text` from `from`, as ICU decodes them (a negative
// code point for bytes that do not decode).
struct Decoded {
  std::vector<UChar32> chars;
  std::vector<std::size_t> ends;
};

Decoded decode(std::string_view text) {
  Decoded out;
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  for (std::int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    out.chars.push_back(c);
    out.ends.push_back(static_cast<std::size_t>(i));
  }
  return out;
}

bool all_space(std::string_view text) {
  const Decoded d = decode(text);
  return std::all_of(d.chars.begin(), d.chars.end(), is_space);
}

bool has_status_text(std::string_view text) {
  return std::any_of(speakers::kStatusSuffixes.begin(), speakers::kStatusSuffixes.end(),
                     [&](std::string_view s) { return text.find(s) != std::string_view::npos; });
}

void check_name_of(std::string_view label) {
  const std::optional<std::string> name = speakers::participant_name(label);
  std::size_t cut = label.size();
  for (std::string_view suffix : speakers::kStatusSuffixes) cut = std::min(cut, label.find(suffix));
  const std::string_view kept = label.substr(0, cut);
  if (!name) {
    FUZZ_CHECK(all_space(kept));
    return;
  }
  FUZZ_CHECK(!name->empty());
  FUZZ_CHECK(!has_status_text(*name));
  // The kept part is leading spaces, the name, trailing spaces; the name
  // neither starts nor ends with a space.
  const Decoded chars = decode(kept);
  std::size_t lead = 0;
  for (std::size_t k = 0; k < chars.chars.size() && is_space(chars.chars[k]); ++k) lead = chars.ends[k];
  FUZZ_CHECK(kept.substr(lead, name->size()) == *name);
  FUZZ_CHECK(all_space(kept.substr(lead + name->size())));
  const Decoded own = decode(*name);
  FUZZ_CHECK(!is_space(own.chars.front()));
  FUZZ_CHECK(!is_space(own.chars.back()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  check_name_of(fuzz::text(in));

  dirudo::testing::FakeAccessibility ax;
  ax.apps[kPid] = tree(in);
  dirudo::testing::FakeDesktop desktop;
  desktop.accessibility_answers = &ax;

  for (const speakers::Participant& p : speakers::scan_participants(desktop, kPid)) {
    FUZZ_CHECK(!p.name.empty());
    FUZZ_CHECK(dirudo::support::is_valid_utf8(p.name));
    FUZZ_CHECK(p.name.find('\0') == std::string::npos);
    FUZZ_CHECK(p.width > speakers::kMinParticipantSide);
    FUZZ_CHECK(p.height > speakers::kMinParticipantSide);
  }
  FUZZ_CHECK(ax.enhanced_requests == 1);
  return 0;
}
