// Title and window rules over arbitrary names, titles and window lists: the
// app tables, the prejoin and Google Meet title rules, the lowercase
// mapping, the detector's window queries and the speaker monitor's choice of
// window, over lists whose every field may be missing, unreadable, any bytes
// or an awkward number, with processes and captures that may or may not
// answer. The queries are compared with plain loops over the documented
// rules.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "detection/classify.hpp"
#include "detection/text.hpp"
#include "detection/window_queries.hpp"
#include "fuzz_check.hpp"
#include "fuzz_input.hpp"
#include "helpers/fake_accessibility.hpp"
#include "helpers/fake_desktop.hpp"
#include "speakers/bounded_text.hpp"
#include "speakers/frame_analysis.hpp"
#include "support/utf8.hpp"

namespace {

namespace detection = dirudo::detection;
namespace fuzz = dirudo::fuzz;
namespace speakers = dirudo::speakers;
using dirudo::platform::Field;
using dirudo::platform::RawWindow;
using dirudo::support::is_valid_utf8;
using Windows = std::vector<RawWindow>;

// A std::string can carry NUL bytes in its middle, so valid UTF-8 alone does not settle this and
// the NUL is looked for separately.
bool is_text(const std::string& s) { return is_valid_utf8(s) && s.find('\0') == std::string::npos; }

// Missing and unreadable fields both read as zero here, so a window whose layer could not be read
// still counts as being on layer 0.
template <class T>
T value_or_zero(const Field<T>& f) {
  return f.is_ok() ? f.value : T{};
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The title rules get raw bytes, valid UTF-8 or not. These checks compare the rules with each
// other and need no table of expected answers.
void names_and_titles(FuzzedDataProvider& in) {
  const std::string bundle = fuzz::text(in);
  const detection::BundleClass kind = detection::classify_bundle_id(bundle);
  const bool listed = detection::is_meeting_app_bundle(bundle);
  FUZZ_CHECK((kind.kind == detection::BundleKind::NotMeetingApp) == !listed);
  // Every listed identifier has a name to show.
  FUZZ_CHECK(kind.name.empty() == !listed);

  const std::string app = fuzz::text(in);
  // An empty app name is let through with any answer; every other name must map to some owner
  // text.
  FUZZ_CHECK(app.empty() || !detection::window_owner_for_app(app).empty());

  const std::string title = fuzz::text(in);
  const std::string lowered = detection::to_lower(title);
  FUZZ_CHECK(is_valid_utf8(lowered));
  // Lowercasing twice must equal lowercasing once; a mapping that left a character still able to
  // change would fail here.
  FUZZ_CHECK(detection::to_lower(lowered) == lowered);
  // The prejoin rule ignores letter case.
  FUZZ_CHECK(detection::is_prejoin_title(title) == detection::is_prejoin_title(lowered));
  // This holds in one direction only: an accepted title must contain one of the two texts, but a
  // title containing one may still be refused.
  if (detection::is_google_meet_title(title)) {
    FUZZ_CHECK(contains(title, "Google Meet") || contains(title, "meet.google.com"));
  }
}

// ---- the plain loops ---------------------------------------------------------

bool owner_contains(const std::optional<std::string>& owner, const std::string& query) {
  // An owner without text is searched as an empty string, and an empty query is found in every
  // string, so it matches every window, even one with no owner.
  return contains(detection::to_lower(owner.value_or("")), detection::to_lower(query));
}

// Picks the largest window on layer 0 that matches the owner, has a readable nonzero number and
// reaches the minimum area.
std::optional<detection::MeetingWindow> plain_meeting_window(const std::optional<Windows>& list,
                                                             const std::string& owner) {
  if (!list) return std::nullopt;
  std::optional<detection::MeetingWindow> best;
  double best_area = 0;
  for (const RawWindow& w : *list) {
    if (value_or_zero(w.layer) != 0) continue;
    if (!owner_contains(detection::window_text(w.owner_name), owner)) continue;
    if (!w.number.is_ok() || w.number.value == 0) continue;
    const double area = value_or_zero(w.width) * value_or_zero(w.height);
    // Written as a negated >= so that a NaN area is dropped too: an infinite width times a height
    // of 0 gives NaN, which a plain < test would let through.
    if (!(area >= detection::kMinMeetingWindowArea)) continue;
    // Only a strictly larger area replaces the best one, so ties keep the earlier window. Two
    // windows of 1e300 by 1e300 both overflow to infinity, and the first one stays.
    if (best && !(area > best_area)) continue;
    std::optional<std::string> title = detection::window_text(w.name);
    if (!title || title->empty()) title = std::string(detection::kUntitledWindow);
    best = detection::MeetingWindow{w.number.value, *title};
    best_area = area;
  }
  return best;
}

// Returns the first match in list order. A matching window with no title or an empty one does not
// end the search; a later window may still supply the title.
std::optional<std::string> plain_browser_title(const std::optional<Windows>& list,
                                               const std::vector<std::int32_t>& capturing,
                                               const std::string& browser) {
  if (!list) return std::nullopt;
  for (const RawWindow& w : *list) {
    if (value_or_zero(w.layer) != 0) continue;
    if (!owner_contains(detection::window_text(w.owner_name), browser)) continue;
    const std::int32_t pid = value_or_zero(w.owner_pid);
    // Zero also stands for a pid that could not be read, so it is refused even when the capturing
    // list itself contains 0.
    if (pid == 0 || std::find(capturing.begin(), capturing.end(), pid) == capturing.end()) continue;
    const std::optional<std::string> title = detection::window_text(w.name);
    if (title && !title->empty()) return title;
  }
  return std::nullopt;
}

// Keeps two candidates in one pass: the first window whose title is not ruled out, and the largest
// of all that qualify. The second is the answer only when there is no first, so a small window
// with a good title beats a bigger one without.
std::optional<speakers::CaptureWindow> plain_capture_window(const std::optional<Windows>& list,
                                                            const std::set<std::int32_t>& capturable,
                                                            const std::string& owner) {
  if (!list) return std::nullopt;
  std::optional<speakers::CaptureWindow> preferred, largest;
  for (const RawWindow& w : *list) {
    if (value_or_zero(w.layer) != 0) continue;
    const std::optional<std::string> name = speakers::bounded_text(w.owner_name);
    if (name ? !owner_contains(name, owner) : !detection::to_lower(owner).empty()) continue;
    const std::int32_t number = value_or_zero(w.number);
    if (number == 0) continue;
    const auto missing = [](const Field<double>& f) { return f.status == dirudo::platform::ReadStatus::Missing; };
    // Only a window with all four values missing is dropped here. If even one is present or
    // unreadable, the window goes on, with zeros for those that did not read, and the size test
    // below decides.
    if (missing(w.x) && missing(w.y) && missing(w.width) && missing(w.height)) continue;
    const speakers::CaptureWindow c{number, value_or_zero(w.x), value_or_zero(w.y),
                                    value_or_zero(w.width), value_or_zero(w.height)};
    if (!(c.width >= speakers::kMinCaptureSide && c.height >= speakers::kMinCaptureSide)) continue;
    if (!capturable.count(number)) continue;
    if (!preferred && !speakers::is_non_meeting_title(speakers::bounded_text(w.name))) preferred = c;
    if (!largest || c.width * c.height > largest->width * largest->height) largest = c;
  }
  return preferred ? preferred : largest;
}

// NaN differs from itself under ==, yet x and y can be NaN in a valid result because only width
// and height are tested against a minimum.
bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_window(const std::optional<speakers::CaptureWindow>& a,
                 const std::optional<speakers::CaptureWindow>& b) {
  if (!a || !b) return !a && !b;
  return a->number == b->number && same_number(a->x, b->x) && same_number(a->y, b->y) &&
         same_number(a->width, b->width) && same_number(a->height, b->height);
}

// ---- the desktop -------------------------------------------------------------

std::optional<Windows> window_list(FuzzedDataProvider& in) {
  // One value in eight gives no list at all, which is different from an empty list and reaches the
  // early returns. Exhausted input also ends up here, since the provider then yields the lowest
  // value of the range.
  if (in.ConsumeIntegralInRange(0, 7) == 0) return std::nullopt;
  Windows list;
  const auto count = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < count; ++i) list.push_back(fuzz::raw_window(in));
  return list;
}

void window_queries(FuzzedDataProvider& in) {
  dirudo::testing::FakeDesktop desktop;
  auto& windows = desktop.window_list;
  windows.on_screen = window_list(in);
  // Half the time both lists are the same; otherwise they are drawn separately, so a query that
  // reads the wrong one can give a different answer.
  windows.all = in.ConsumeBool() ? windows.on_screen : window_list(in);

  // Processes that take the microphone, some of them owning listed windows.
  std::vector<std::int32_t> capturing;
  const auto processes = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < processes; ++i) {
    if (in.ConsumeIntegralInRange(0, 5) == 0) {
      desktop.audio.list().push_back(0);  // an entry the platform could not fill
      continue;
    }
    std::int32_t pid = fuzz::small_id(in);
    // Borrowing the pid of a listed window makes a match between process and window common;
    // independent pids would seldom meet. The borrowed pid is 0 when that field did not read.
    if (windows.all && !windows.all->empty() && in.ConsumeBool()) {
      const auto& w = (*windows.all)[in.ConsumeIntegralInRange<std::size_t>(0, windows.all->size() - 1)];
      pid = value_or_zero(w.owner_pid);
    }
    const std::uint32_t running = in.ConsumeBool() ? in.ConsumeIntegral<std::uint32_t>() : 0;
    desktop.audio.add({std::string("p"), running, pid});
    // The random running value can itself be 0, so the expected list follows the value and not the
    // branch that drew it.
    if (running != 0) capturing.push_back(pid);
  }

  std::set<std::int32_t> capturable;
  const auto captures = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < captures; ++i) capturable.insert(fuzz::small_id(in));
  // The lambda refers to the local set, which must outlive every query on the desktop. A null
  // image stands for a failed capture, and the plain loop consults the same set.
  windows.capture = [&](std::int32_t number) -> std::unique_ptr<dirudo::platform::WindowImage> {
    if (!capturable.count(number)) return nullptr;
    return std::make_unique<dirudo::testing::FakeWindowImage>(dirudo::testing::solid_image(1, 1));
  };

  // At most two pieces keep the query short enough to be found in an owner name.
  const std::string owner = fuzz::text(in, 2);
  const auto meeting = detection::find_meeting_window(desktop, owner);
  FUZZ_CHECK(meeting == plain_meeting_window(windows.on_screen, owner));
  if (meeting) FUZZ_CHECK(meeting->number != 0 && is_text(meeting->title) && !meeting->title.empty());

  const std::string browser = fuzz::text(in, 2);
  const auto title = detection::find_browser_meeting_title(desktop, browser);
  FUZZ_CHECK(title == plain_browser_title(windows.all, capturing, browser));
  if (title) FUZZ_CHECK(is_text(*title) && !title->empty());

  const std::int32_t number = fuzz::small_id(in);
  FUZZ_CHECK(detection::window_exists(desktop, number) ==
             (windows.all && std::any_of(windows.all->begin(), windows.all->end(), [&](const RawWindow& w) {
                return w.number.is_ok() && w.number.value == number;
              })));

  const std::string analysed = fuzz::text(in, 2);
  FUZZ_CHECK(same_window(speakers::find_capture_window(desktop, analysed),
                         plain_capture_window(windows.all, capturable, analysed)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Both parts draw from this one provider in turn, so changing the order or number of draws
  // changes what a saved input means.
  FuzzedDataProvider in(data, size);
  names_and_titles(in);
  window_queries(in);
  return 0;
}
