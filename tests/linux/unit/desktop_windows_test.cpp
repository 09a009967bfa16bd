// The merged window list of a desktop with several window sources: numbers,
// windows two sources both list, what a source cannot give, and images
// asked of the source a window came from.
#include "platform/linux/windows/desktop_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace dirudo::platform::linux_backend {
namespace {

class MarkedImage final : public WindowImage {
 public:
  explicit MarkedImage(std::uint64_t key) : key_(key) {}
  std::uint32_t width() const override { return 1; }
  std::uint32_t height() const override { return 1; }
  bool draw_rgba(std::span<std::uint8_t>) const override { return true; }
  std::uint64_t content_id() const override { return key_; }

 private:
  std::uint64_t key_;
};

// A source whose list the test sets; shared so the test keeps a hold on it.
struct FakeState {
  std::optional<std::vector<SourceWindow>> windows = std::vector<SourceWindow>{};
  std::string reason;
  std::string images_reason;  // why this source gives no images
  std::vector<std::uint64_t> captured;
};

class FakeSource final : public WindowSource {
 public:
  FakeSource(WindowSourceKind kind, std::shared_ptr<FakeState> state)
      : kind_(kind), state_(std::move(state)) {}
  WindowSourceKind kind() const override { return kind_; }
  WindowSourceAbilities abilities() const override { return {}; }
  std::optional<std::vector<SourceWindow>> list_windows() override { return state_->windows; }
  std::unique_ptr<WindowImage> capture(std::uint64_t key) override {
    state_->captured.push_back(key);
    return std::make_unique<MarkedImage>(key);
  }
  std::string unavailable_reason() override { return state_->windows ? "" : state_->reason; }
  std::string images_unavailable_reason() override { return state_->images_reason; }

 private:
  WindowSourceKind kind_;
  std::shared_ptr<FakeState> state_;
};

SourceWindow window(std::uint64_t key, std::string title, std::int32_t pid,
                    bool on_screen = true) {
  SourceWindow w;
  w.key = key;
  w.on_screen = on_screen;
  w.raw.name = Field<std::string>::ok(std::move(title));
  w.raw.owner_pid = pid > 0 ? Field<std::int32_t>::ok(pid) : Field<std::int32_t>::missing();
  w.raw.owner_name = Field<std::string>::ok("App");
  w.raw.layer = Field<std::int32_t>::ok(0);
  return w;
}

struct Desktop {
  std::shared_ptr<FakeState> x11 = std::make_shared<FakeState>();
  std::shared_ptr<FakeState> wayland = std::make_shared<FakeState>();
  DesktopWindows windows;

  Desktop() : windows(sources(x11, wayland)) {}

  static std::vector<std::unique_ptr<WindowSource>> sources(std::shared_ptr<FakeState> x11,
                                                            std::shared_ptr<FakeState> wayland) {
    std::vector<std::unique_ptr<WindowSource>> list;
    list.push_back(std::make_unique<FakeSource>(WindowSourceKind::X11, std::move(x11)));
    list.push_back(std::make_unique<FakeSource>(WindowSourceKind::SwayIpc, std::move(wayland)));
    return list;
  }

  // Title to number, from a list of all windows.
  std::vector<std::pair<std::string, std::int32_t>> listed(
      WindowListOption option = WindowListOption::All) {
    std::vector<std::pair<std::string, std::int32_t>> out;
    const auto list = windows.copy_window_list(option);
    EXPECT_TRUE(list);
    if (!list) return out;
    for (const RawWindow& w : *list) out.emplace_back(w.name.value, w.number.value);
    return out;
  }
};

using Listed = std::vector<std::pair<std::string, std::int32_t>>;
constexpr std::int32_t kFirst = DesktopWindows::kFirstNumber;

TEST(DesktopWindows, NumbersWaylandWindowsAboveXidsStablyAndNeverAgain) {
  Desktop d;
  d.x11->windows = std::vector{window(0x1200007, "xterm", 10)};
  d.wayland->windows = std::vector{window(4, "Meet", 20), window(9, "Files", 21)};
  EXPECT_EQ(d.listed(), (Listed{{"xterm", 0x1200007}, {"Meet", kFirst}, {"Files", kFirst + 1}}));
  // The same windows keep their numbers.
  EXPECT_EQ(d.listed(), (Listed{{"xterm", 0x1200007}, {"Meet", kFirst}, {"Files", kFirst + 1}}));

  // A window that closed takes its number along; a new window with the
  // source's key of the closed one is another window.
  d.wayland->windows = std::vector{window(9, "Files", 21)};
  EXPECT_EQ(d.listed(), (Listed{{"xterm", 0x1200007}, {"Files", kFirst + 1}}));
  d.wayland->windows = std::vector{window(4, "Meet again", 20), window(9, "Files", 21)};
  EXPECT_EQ(d.listed(), (Listed{{"xterm", 0x1200007}, {"Meet again", kFirst + 2}, {"Files", kFirst + 1}}));
  EXPECT_EQ(d.windows.capture_window_image(kFirst), nullptr);
}

TEST(DesktopWindows, ListsAWindowOfTwoSourcesOnceAsTheFirstGivesIt) {
  Desktop d;
  // XWayland's Chromium is on both the X server and the compositor's list,
  // its title there a moment behind.
  d.x11->windows = std::vector{window(0x400001, "Meet - Chromium", 30)};
  d.wayland->windows = std::vector{
      window(1, "Meet - Audio playing - Chromium", 30),  // the same window
      window(2, "Meet - Chromium", 31),  // another process's window of that title
      window(3, "Meet - Chromium", 0),   // no process: cannot be told to be the same
      window(4, "Meet - Chromium", 31),  // one source's two windows alike: both stay
  };
  EXPECT_EQ(d.listed(), (Listed{{"Meet - Chromium", 0x400001},
                                {"Meet - Chromium", kFirst},
                                {"Meet - Chromium", kFirst + 1},
                                {"Meet - Chromium", kFirst + 2}}));
}

TEST(DesktopWindows, OnScreenOnlyLeavesHiddenWindowsOutButKeepsTheirNumbers) {
  Desktop d;
  d.wayland->windows = std::vector{window(1, "Minimised", 5, false), window(2, "Shown", 6)};
  EXPECT_EQ(d.listed(WindowListOption::OnScreenOnly), (Listed{{"Shown", kFirst + 1}}));
  EXPECT_EQ(d.listed(), (Listed{{"Minimised", kFirst}, {"Shown", kFirst + 1}}));
}

TEST(DesktopWindows, ASourceWithoutAListLeavesTheOthersAndItsNumbers) {
  Desktop d;
  d.x11->windows = std::nullopt;
  d.x11->reason = "no X display: DISPLAY is not set";
  d.wayland->windows = std::vector{window(7, "Meet", 5)};
  EXPECT_EQ(d.listed(), (Listed{{"Meet", kFirst}}));
  EXPECT_EQ(d.windows.unavailable_reason(), "");

  // The compositor's list is away for a moment: its window's number stays.
  d.wayland->windows = std::nullopt;
  d.wayland->reason = "sway's IPC socket does not answer";
  EXPECT_FALSE(d.windows.copy_window_list(WindowListOption::All));
  EXPECT_EQ(d.windows.unavailable_reason(),
            "no X display: DISPLAY is not set; sway's IPC socket does not answer");
  d.wayland->windows = std::vector{window(7, "Meet", 5)};
  EXPECT_EQ(d.listed(), (Listed{{"Meet", kFirst}}));
}

TEST(DesktopWindows, AsksTheSourceAWindowCameFromForItsImage) {
  Desktop d;
  d.x11->windows = std::vector{window(0x600002, "xterm", 10)};
  d.wayland->windows = std::vector{window(42, "Meet", 20)};
  d.listed();
  const auto x11_image = d.windows.capture_window_image(0x600002);
  const auto wayland_image = d.windows.capture_window_image(kFirst);
  ASSERT_TRUE(x11_image && wayland_image);
  EXPECT_EQ(d.x11->captured, (std::vector<std::uint64_t>{0x600002}));
  EXPECT_EQ(d.wayland->captured, (std::vector<std::uint64_t>{42}));
  EXPECT_EQ(d.windows.capture_window_image(kFirst + 5), nullptr);
  EXPECT_EQ(d.windows.capture_window_image(0), nullptr);
  EXPECT_EQ(d.windows.capture_window_image(-3), nullptr);
}

// The hint for a detected meeting's app: why its windows have no images is
// the reason of the source its windows came from, not of the desktop.
TEST(DesktopWindows, SaysWhyAProcesssWindowsHaveNoImagesByTheSourceThatListedThem) {
  Desktop d;
  d.wayland->images_reason = "KWin gives dirudo no window images yet";
  d.x11->windows = std::vector{window(0x600002, "Meet - Chromium", 10)};
  d.wayland->windows = std::vector{window(42, "Meet - Chromium", 20)};
  EXPECT_EQ(d.windows.images_unavailable_reason(), "KWin gives dirudo no window images yet");
  EXPECT_EQ(d.windows.images_unavailable_reason(20), "");  // not listed yet
  d.listed();
  EXPECT_EQ(d.windows.images_unavailable_reason(10), "");
  EXPECT_EQ(d.windows.images_unavailable_reason(20), "KWin gives dirudo no window images yet");
  EXPECT_EQ(d.windows.images_unavailable_reason(99), "");
}

TEST(DesktopWindows, NamesTheOwnerOfAWaylandWindowByItsAppId) {
  Desktop d;
  SourceWindow firefox = window(1, "Meet - Firefox", 0);
  firefox.raw.owner_name = Field<std::string>::missing();
  firefox.app_class = Field<std::string>::ok("firefox-esr");
  SourceWindow unknown = window(2, "Notes", 0);
  unknown.raw.owner_name = Field<std::string>::missing();
  unknown.app_class = Field<std::string>::ok("org.example.Notes");
  SourceWindow nothing = window(3, "Blank", 0);
  nothing.raw.owner_name = Field<std::string>::missing();
  d.wayland->windows = std::vector{firefox, unknown, nothing};
  const auto list = d.windows.copy_window_list(WindowListOption::All);
  ASSERT_TRUE(list);
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0].owner_name.value, "Firefox");
  EXPECT_EQ((*list)[1].owner_name.value, "org.example.Notes");
  EXPECT_EQ((*list)[2].owner_name.status, ReadStatus::Missing);
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
