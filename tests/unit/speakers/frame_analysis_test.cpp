#include "speakers/frame_analysis.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "helpers/fake_accessibility.hpp"
#include "helpers/fake_desktop.hpp"
#include "support/fatal.hpp"

namespace dirudo::speakers {
namespace {

using platform::Field;
using platform::RawWindow;
using platform::ReadStatus;
using testing::capture_from;
using testing::FakeDesktop;
using testing::FakeImageSpec;
using testing::FilledRect;
using testing::Rgba;
using testing::solid_image;
using namespace std::string_literals;

using Names = std::vector<std::string>;

constexpr Rgba kGrey{90, 90, 90, 255};
constexpr Rgba kRed{200, 40, 40, 255};  // vivid

// Every test starts as a fresh process would, with no previous frame.
class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_previous_frame_for_testing(); }
  void TearDown() override { reset_previous_frame_for_testing(); }
};

RgbaFrame solid_frame(std::uint32_t width, std::uint32_t height, Rgba colour) {
  RgbaFrame f{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    for (std::size_t c = 0; c < 4; ++c) f.pixels[i + c] = colour[c];
  }
  return f;
}

void set_pixel(RgbaFrame& f, std::size_t px, std::size_t py, Rgba colour) {
  for (std::size_t c = 0; c < 4; ++c) f.pixels[(py * f.width + px) * 4 + c] = colour[c];
}

// ---- pixels and titles ---------------------------------------------------------

TEST(IsVivid, NeedsARangeAbove35AndAMaximumAbove40) {
  struct Case {
    std::uint8_t r, g, b;
    bool vivid;
  };
  const Case cases[] = {
      {200, 100, 100, true},  {60, 40, 25, false},  // range 35
      {60, 40, 24, true},     {40, 0, 0, false},    // max 40
      {41, 0, 0, true},       {0, 41, 0, true},    {0, 0, 41, true},
      {255, 255, 255, false}, {0, 0, 0, false},    {255, 219, 255, true},
      {255, 220, 255, false}, {90, 90, 90, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_vivid(c.r, c.g, c.b), c.vivid) << +c.r << "," << +c.g << "," << +c.b;
  }
}

TEST(IsNonMeetingTitle, AbsentEmptyBareAppOrSectionPrefix) {
  struct Case {
    std::optional<std::string> title;
    bool non_meeting;
  };
  const Case cases[] = {
      {std::nullopt, true},
      {"", true},
      {"Microsoft Teams", true},
      {"Microsoft Teams meeting", false},
      {"microsoft teams", false},
      {"Chat", true},
      {"Chat | Ann Lee | Microsoft Teams", true},
      {"Chatter sync", true},  // a prefix is a prefix
      {"chat | Ann", false},
      {" Chat", false},
      {"Calendar | Microsoft Teams", true},
      {"Activity", true},
      {"Calls", true},
      {"OneDrive", true},
      {"Teams NRC", true},
      {"Viva Insights", true},
      {"Engage", true},
      {"Copilot", true},
      {"Weekly sync | Microsoft Teams", false},
      {"Meeting with Chat team", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_non_meeting_title(c.title), c.non_meeting) << c.title.value_or("(none)");
  }
}

// ---- find_capture_window ---------------------------------------------------------

RawWindow teams(std::string title, double width, double height, std::int32_t number) {
  return testing::make_window("Microsoft Teams", std::move(title), width, height, number);
}

template <class Edit>
RawWindow edited(RawWindow w, Edit edit) {
  edit(w);
  return w;
}

TEST(FindCaptureWindow, PrefersTheFirstMeetingTitleElseTheLargest) {
  struct Case {
    const char* what;
    std::vector<RawWindow> windows;
    std::set<std::int32_t> capturable;
    std::optional<std::int32_t> chosen;
  };
  const std::set<std::int32_t> all = {1, 2, 3};
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"larger Chat vs a meeting", {teams("Chat", 1600, 1000, 1), teams("Weekly sync", 800, 600, 2)},
       all, 2},
      {"first meeting title wins over a larger one",
       {teams("Standup", 400, 300, 1), teams("Weekly sync", 1600, 1000, 2)}, all, 1},
      {"both non-meeting: larger",
       {teams("Chat", 800, 600, 1), teams("Calendar", 1200, 800, 2)}, all, 2},
      {"both non-meeting, equal areas: first",
       {teams("Chat", 800, 600, 1), teams("Activity", 600, 800, 2)}, all, 1},
      {"untitled windows are non-meeting",
       {edited(teams("", 800, 600, 1), [](RawWindow& w) { w.name = Field<std::string>::missing(); }),
        teams("", 900, 600, 2)},
       all, 2},
      {"199.5 points wide: never", {teams("Weekly sync", 199.5, 800, 1)}, all, std::nullopt},
      {"199.5 points high: never", {teams("Weekly sync", 800, 199.5, 1), teams("Chat", 200, 200, 2)},
       all, 2},
      {"200 x 200 can be", {teams("Weekly sync", 200, 200, 1)}, all, 1},
      {"a NaN side: never",
       {teams("Weekly sync", kNaN, 800, 1), teams("Weekly sync", 800, kNaN, 2)}, all, std::nullopt},
      {"a NaN side takes neither place",
       {teams("Chat", kNaN, 800, 1), teams("Calendar", 300, 300, 2), teams("Chat", 250, 250, 3)},
       all, 2},
      {"layer other than 0 ignored",
       {edited(teams("Weekly sync", 800, 600, 1),
               [](RawWindow& w) { w.layer = Field<std::int32_t>::ok(3); }),
        teams("Chat", 400, 400, 2)},
       all, 2},
      {"missing or unreadable layer counts as 0",
       {edited(teams("Chat", 800, 600, 1),
               [](RawWindow& w) { w.layer = Field<std::int32_t>::missing(); }),
        edited(teams("Weekly sync", 800, 600, 2),
               [](RawWindow& w) { w.layer = {ReadStatus::Unreadable, 25}; })},
       all, 2},
      {"number 0 ignored",
       {teams("Weekly sync", 800, 600, 0), teams("Chat", 400, 400, 2)}, {0, 2}, 2},
      {"missing number reads as 0",
       {edited(teams("Weekly sync", 800, 600, 1),
               [](RawWindow& w) { w.number = Field<std::int32_t>::missing(); })},
       all, std::nullopt},
      {"failed test capture: neither preferred nor largest",
       {teams("Weekly sync", 800, 600, 1), teams("Chat", 2000, 1000, 2), teams("Chat", 400, 400, 3)},
       {3}, 3},
      {"no capture at all", {teams("Weekly sync", 800, 600, 1)}, {}, std::nullopt},
      {"owner compared in lowercase, by substring",
       {testing::make_window("Zoom", "Weekly sync", 800, 600, 1),
        testing::make_window("MICROSOFT TEAMS (work)", "Weekly sync", 800, 600, 2)},
       all, 2},
      {"absent owner name never matches a name",
       {edited(teams("Weekly sync", 800, 600, 1),
               [](RawWindow& w) { w.owner_name = Field<std::string>::missing(); })},
       all, std::nullopt},
      {"no bounds: skipped",
       {edited(teams("Weekly sync", 800, 600, 1),
               [](RawWindow& w) { w.x = w.y = w.width = w.height = Field<double>::missing(); }),
        teams("Chat", 300, 300, 2)},
       all, 2},
      {"a title over 1023 bytes is absent",
       {teams(std::string(1024, 'W'), 800, 600, 1), teams(std::string(1023, 'W'), 400, 300, 2)},
       all, 2},
      {"a title ends at its first NUL",
       {teams("\0Weekly sync"s, 800, 600, 1), teams("Chat\0"s, 400, 300, 2),
        teams("Weekly\0sync"s, 300, 300, 3)},
       all, 3},
      {"a title that is not UTF-8 is absent",
       {teams("Caf\xE9", 800, 600, 1), teams("Caf\xC3\xA9", 300, 300, 2)}, all, 2},
  };
  for (const auto& c : cases) {
    FakeDesktop desktop;
    desktop.window_list.set(c.windows);
    std::map<std::int32_t, FakeImageSpec> images;
    for (std::int32_t n : c.capturable) images[n] = solid_image(10, 10);
    desktop.window_list.capture = capture_from(images);
    const std::optional<CaptureWindow> w = find_capture_window(desktop, "microsoft teams");
    EXPECT_EQ(w ? std::optional<std::int32_t>(w->number) : std::nullopt, c.chosen) << c.what;
  }
}

TEST(FindCaptureWindow, ReportsTheBoundsAndTestCapturesEachCandidateOnce) {
  FakeDesktop desktop;
  desktop.window_list.all = std::vector<RawWindow>{
      edited(teams("Chat", 900, 700, 7), [](RawWindow& w) {
        w.x = Field<double>::ok(-1200.5);
        w.y = Field<double>::ok(40);
      }),
      teams("Weekly sync", 100, 600, 8),  // too narrow: never captured
      edited(teams("Weekly sync", 1000, 700, 9), [](RawWindow& w) {
        w.x = Field<double>::missing();  // bounds exist: the missing field reads as 0
        w.y = {ReadStatus::Unreadable, 55};
      }),
  };
  desktop.window_list.on_screen = std::nullopt;  // the list of all windows is the one read
  std::map<std::int32_t, FakeImageSpec> images{{7, solid_image(10, 10)}, {9, solid_image(10, 10)}};
  desktop.window_list.capture = capture_from(images);
  EXPECT_EQ(find_capture_window(desktop, "Teams"), (CaptureWindow{9, 0, 0, 1000, 700}));
  EXPECT_EQ(desktop.window_list.captured, (std::vector<std::int32_t>{7, 9}));

  images.erase(9);
  EXPECT_EQ(find_capture_window(desktop, "Teams"), (CaptureWindow{7, -1200.5, 40, 900, 700}));
  // An empty name matches every owner.
  EXPECT_EQ(find_capture_window(desktop, ""), (CaptureWindow{7, -1200.5, 40, 900, 700}));

  desktop.window_list.all = std::nullopt;
  EXPECT_EQ(find_capture_window(desktop, "Teams"), std::nullopt);
}

// ---- frame_motion ------------------------------------------------------------------

// The same count, one pixel at a time, to hold the fast path against.
std::uint64_t changed_vivid_pixels(const RgbaFrame& now, const RgbaFrame& before) {
  std::uint64_t n = 0;
  for (std::size_t i = 0; i + 4 <= now.pixels.size(); i += 4) {
    const std::uint8_t* a = &now.pixels[i];
    const std::uint8_t* b = &before.pixels[i];
    const int sum = std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    n += sum > 20 && is_vivid(a[0], a[1], a[2]);
  }
  return n;
}

// The motion count runs on every vector width this machine has.
class FrameMotion : public FrameTest, public ::testing::WithParamInterface<std::size_t> {
 protected:
  void SetUp() override {
    FrameTest::SetUp();
    use_motion_vector_width_for_testing(GetParam());
  }
  void TearDown() override {
    use_motion_vector_width_for_testing(0);
    FrameTest::TearDown();
  }
};

INSTANTIATE_TEST_SUITE_P(VectorWidths, FrameMotion,
                         ::testing::ValuesIn(motion_vector_widths_for_testing()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                           return std::to_string(info.param) + "Bytes";
                         });

TEST_P(FrameMotion, MoreThan200ChangedVividPixels) {
  // 101 x 99: a pixel count that is not a multiple of four, and pixels spread
  // over every part of the frame, the very last included.
  const RgbaFrame grey = solid_frame(101, 99, kGrey);
  const std::size_t pixels = 101 * 99;
  for (std::size_t changed : {0u, 1u, 200u, 201u, 5000u}) {
    RgbaFrame next = grey;
    for (std::size_t k = 0; k < changed; ++k) {
      const std::size_t at = pixels - 1 - k * (pixels / (changed + 1));
      set_pixel(next, at % 101, at / 101, kRed);
    }
    reset_previous_frame_for_testing();
    EXPECT_FALSE(frame_motion(grey));
    EXPECT_EQ(frame_motion(next), changed > 200) << changed;
    EXPECT_FALSE(frame_motion(next)) << "the frame became the previous one";
  }
}

TEST_P(FrameMotion, CountsVividPixelsWhoseChannelSumChangedBy21) {
  struct Case {
    Rgba before, now;
    bool counts;
  };
  const Case cases[] = {
      {{190, 95, 95, 255}, {200, 100, 100, 255}, false},  // sum 20
      {{190, 95, 94, 255}, {200, 100, 100, 255}, true},   // sum 21
      {{221, 100, 100, 255}, {200, 100, 100, 255}, true},  // decreases count too
      {{200, 100, 100, 255}, {100, 100, 100, 255}, false},  // the new pixel is grey
      {{100, 100, 100, 255}, {200, 100, 100, 255}, true},
      {{200, 100, 100, 0}, {200, 100, 100, 255}, false},  // alpha plays no part
      {{0, 0, 0, 0}, {40, 0, 0, 255}, false},             // changed, not vivid
      {{0, 0, 0, 0}, {41, 0, 0, 255}, true},
      {{255, 0, 0, 255}, {0, 255, 0, 255}, true},
  };
  for (const auto& c : cases) {
    reset_previous_frame_for_testing();
    RgbaFrame before = solid_frame(64, 64, kGrey);
    RgbaFrame now = before;
    for (std::size_t k = 0; k < 201; ++k) {
      set_pixel(before, k % 64, k / 64 * 3, c.before);
      set_pixel(now, k % 64, k / 64 * 3, c.now);
    }
    EXPECT_FALSE(frame_motion(before));
    EXPECT_EQ(frame_motion(now), c.counts)
        << +c.before[0] << "," << +c.before[1] << "," << +c.before[2] << " -> " << +c.now[0]
        << "," << +c.now[1] << "," << +c.now[2];
  }
}

TEST_P(FrameMotion, ComparesOnlyFramesOfTheSameByteCount) {
  const RgbaFrame grey = solid_frame(300, 200, kGrey);
  const RgbaFrame red_300x200 = solid_frame(300, 200, kRed);
  const RgbaFrame red_200x300 = solid_frame(200, 300, kRed);
  const RgbaFrame red_300x201 = solid_frame(300, 201, kRed);
  EXPECT_FALSE(frame_motion(red_300x200));  // first analysis of the process
  EXPECT_FALSE(frame_motion(red_300x201));  // the pixel count changed
  EXPECT_FALSE(frame_motion(grey));         // and changed back
  EXPECT_TRUE(frame_motion(red_200x300));   // same byte count: compared pixel by pixel
  EXPECT_FALSE(frame_motion(red_300x200));
  EXPECT_FALSE(frame_motion(RgbaFrame{}));
  EXPECT_FALSE(frame_motion(RgbaFrame{}));
}

TEST_P(FrameMotion, AgreesWithAPixelByPixelCountOnNoisyFrames) {
  // Random pixel pairs, most of them changed but not counting, around exactly
  // 200 and 201 that count: the threshold must come out the same however the
  // pixels fall into vectors and slices.
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  const auto pixel = [&] {
    return Rgba{static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random)),
                static_cast<std::uint8_t>(byte(random)), static_cast<std::uint8_t>(byte(random))};
  };
  const auto counts = [](const Rgba& now, const Rgba& before) {
    const int sum = std::abs(now[0] - before[0]) + std::abs(now[1] - before[1]) +
                    std::abs(now[2] - before[2]);
    return sum > 20 && is_vivid(now[0], now[1], now[2]);
  };
  for (std::uint32_t width : {37u, 640u}) {
    for (std::size_t wanted : {200u, 201u}) {
      const std::uint32_t height = 45;
      RgbaFrame before = solid_frame(width, height, kGrey);
      RgbaFrame now = before;
      const std::size_t pixels = std::size_t{width} * height;
      std::size_t placed = 0;
      for (std::size_t at = 0; at < pixels; ++at) {
        Rgba a = pixel(), b = pixel();
        const bool want_hit = placed < wanted && at % (pixels / wanted) == 0;
        while (counts(a, b) != want_hit) {
          a = pixel();
          b = pixel();
        }
        placed += want_hit;
        set_pixel(before, at % width, at / width, b);
        set_pixel(now, at % width, at / width, a);
      }
      ASSERT_EQ(changed_vivid_pixels(now, before), wanted);
      reset_previous_frame_for_testing();
      EXPECT_FALSE(frame_motion(before));
      EXPECT_EQ(frame_motion(now), wanted > 200) << width << " wide, " << wanted;
    }
  }
}

// ---- tile_vivid_ratio -----------------------------------------------------------------

TEST(TileVividRatio, BorderRingsAndInteriorGridCountSeparately) {
  // A 100 x 100 tile: the rings take 8 x (2 x 50 + 2 x 50) = 1600 samples, the
  // grid 25 x 25 = 625. Row 1 is the second top ring, off the grid, and its
  // even columns are sampled once each.
  struct Case {
    int vivid_on_row_1;
    int vivid_on_grid;
    double ratio;
  };
  const Case cases[] = {
      {0, 0, 0.0},
      {32, 0, 32.0 / 1600},
      {33, 0, 33.0 / 1600},
      {0, 13, 13.0 / 625},
      {32, 12, 32.0 / 1600},  // the larger share wins
  };
  for (const auto& c : cases) {
    RgbaFrame f = solid_frame(200, 200, kGrey);
    for (int i = 0; i < c.vivid_on_row_1; ++i) set_pixel(f, 2 * i, 1, kRed);
    for (int i = 0; i < c.vivid_on_grid; ++i) set_pixel(f, 4 * (i % 20) + 8, 4 * (i / 20) + 40, kRed);
    EXPECT_DOUBLE_EQ(tile_vivid_ratio(f, {0, 0, 99, 99}), c.ratio)
        << c.vivid_on_row_1 << " on row 1, " << c.vivid_on_grid << " on the grid";
  }
  EXPECT_EQ(tile_vivid_ratio(solid_frame(50, 30, kRed), {0, 0, 49, 29}), 1.0);
  EXPECT_EQ(tile_vivid_ratio(solid_frame(50, 30, kRed), {10, 10, 10, 10}), 1.0);
}

TEST(TileVividRatio, SkipsPositionsOutsideTheFrame) {
  const RgbaFrame red = solid_frame(40, 30, kRed);
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  const TileRect outside[] = {
      {40, 0, 60, 29},  {0, 30, 39, 50},  {-20, -20, -1, -1},
      {kMax, kMax, kMax, kMax}, {kMin, kMin, kMin, kMin}, {5, 5, 2, 2},
  };
  for (const TileRect& t : outside) {
    EXPECT_EQ(tile_vivid_ratio(red, t), 0.0) << t.x0 << "," << t.y0 << "," << t.x1 << "," << t.y1;
  }
  const TileRect overlapping[] = {{-7, -9, 20, 20}, {kMin, kMin, kMax, kMax}, {30, 25, 1000, 1000}};
  for (const TileRect& t : overlapping) {
    EXPECT_EQ(tile_vivid_ratio(red, t), 1.0) << t.x0 << "," << t.y0 << "," << t.x1 << "," << t.y1;
  }
  EXPECT_EQ(tile_vivid_ratio(RgbaFrame{}, {0, 0, 10, 10}), 0.0);
}

// ---- judge_speakers -----------------------------------------------------------------

// A desktop showing window kNumber, whose image is `image` at each capture.
struct Screen {
  static constexpr std::int32_t kNumber = 31;
  FakeDesktop desktop;
  std::map<std::int32_t, FakeImageSpec> images;

  explicit Screen(FakeImageSpec image) {
    images[kNumber] = std::move(image);
    desktop.window_list.capture = capture_from(images);
  }
  FakeImageSpec& image() { return images[kNumber]; }
  Names judge(const CaptureWindow& window, const std::vector<Participant>& participants) {
    return judge_speakers(desktop, window, participants);
  }
};

using JudgeSpeakers = FrameTest;

TEST_F(JudgeSpeakers, ATileSpeaksAboveAVividShareOf2Percent) {
  const CaptureWindow window{Screen::kNumber, 0, 0, 200, 200};
  const std::vector<Participant> ann = {{"Ann", 0, 0, 99, 99}};  // pixels 0..99 both ways
  for (const auto& [vivid, speaks] : {std::pair{32, false}, std::pair{33, true}}) {
    FakeImageSpec image = solid_image(200, 200, kGrey);
    for (std::uint32_t i = 0; i < static_cast<std::uint32_t>(vivid); ++i) {
      image.rects.push_back({2 * i, 1, 1, 1, kRed});
    }
    reset_previous_frame_for_testing();
    Screen screen(image);
    EXPECT_EQ(screen.judge(window, ann), speaks ? Names{"Ann"} : Names{}) << vivid;
  }
}

TEST_F(JudgeSpeakers, ScalesPointsToPixels) {
  // A window of 100 x 50 points at (1000, 500) whose image is 200 x 100 pixels.
  FakeImageSpec image = solid_image(200, 100, kGrey);
  image.rects.push_back({100, 50, 51, 26, kRed});  // pixels 100..150 x 50..75
  Screen screen(image);
  const CaptureWindow window{Screen::kNumber, 1000, 500, 100, 50};
  const std::vector<Participant> people = {
      {"Ann", 1050, 525, 25, 12.5},  // exactly the red pixels
      {"Bob", 1100, 550, 50, 25},  // on the red pixels only if points were pixels
      {"Cy", 1000, 500, 10, 10},
  };
  EXPECT_EQ(screen.judge(window, people), Names{"Ann"});
}

TEST_F(JudgeSpeakers, ClipsTilesToTheFrame) {
  // Only the frame's outermost rows and columns are vivid: a tile reaches
  // them only through its clipped border.
  FakeImageSpec image = solid_image(100, 100, kGrey);
  image.rects = {{0, 0, 100, 1, kRed}, {0, 99, 100, 1, kRed}, {0, 0, 1, 100, kRed},
                 {99, 0, 1, 100, kRed}};
  Screen screen(image);
  const CaptureWindow window{Screen::kNumber, 0, 0, 100, 100};
  const std::vector<Participant> people = {
      {"past the bottom right", 50, 50, 400, 300},
      {"past the top left", -60, -60, 100, 100},
      {"inside", 20, 20, 50, 50},
      {"all around", -1e12, -1e12, 3e12, 3e12},
      {"far outside", 5e9, 5e9, 50, 50},
  };
  EXPECT_EQ(screen.judge(window, people),
            (Names{"past the bottom right", "past the top left", "all around"}));
}

TEST_F(JudgeSpeakers, ThinTilesAndOddNumbersAreJudgedByMotionAlone) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  Screen screen(solid_image(100, 100, kRed));  // every pixel vivid
  const CaptureWindow window{Screen::kNumber, 0, 0, 100, 100};
  const std::vector<Participant> people = {
      {"column", 10, 10, 0.9, 50},    // x1 == x0
      {"row", 10, 10, 50, 0.5},       // y1 == y0
      {"nothing", 10, 10, 0, 0},
      {"NaN", kNaN, 10, 50, 50},      // x0 = x1 = 0
      {"tile", 10, 10, 50, 50},
  };
  EXPECT_EQ(screen.judge(window, people), Names{"tile"});
  // Motion: every participant passed in speaks, thin or not.
  screen.image().background = {40, 200, 40, 255};
  EXPECT_EQ(screen.judge(window, people), (Names{"column", "row", "nothing", "NaN", "tile"}));
  EXPECT_EQ(screen.judge(window, people), Names{"tile"});
}

TEST_F(JudgeSpeakers, NothingWithoutAFrameAndThePreviousFrameStays) {
  const CaptureWindow window{Screen::kNumber, 0, 0, 100, 100};
  const std::vector<Participant> ann = {{"Ann", 0, 0, 0.5, 0.5}};  // one pixel: motion alone
  Screen screen(solid_image(100, 100, kRed));
  EXPECT_EQ(screen.judge(window, ann), Names{});  // first frame: no motion

  const auto green_unless = [&](auto edit) {
    FakeImageSpec green = solid_image(100, 100, {40, 200, 40, 255});
    edit(green);
    screen.image() = green;
    return screen.judge(window, ann);
  };
  EXPECT_EQ(green_unless([](FakeImageSpec& s) { s.draw_fails = true; }), Names{});
  EXPECT_EQ(green_unless([](FakeImageSpec& s) { s.width = 0; }), Names{});
  EXPECT_EQ(green_unless([](FakeImageSpec& s) { s.height = 0; }), Names{});
  EXPECT_EQ(screen.judge({Screen::kNumber + 1, 0, 0, 100, 100}, ann), Names{});  // no capture
  // None of those passes replaced the red frame: red again is no motion.
  screen.image() = solid_image(100, 100, kRed);
  EXPECT_EQ(screen.judge(window, ann), Names{});
  EXPECT_EQ(green_unless([](FakeImageSpec&) {}), Names{"Ann"});
}

TEST_F(JudgeSpeakers, AFrameTooLargeToCountIsFatal) {
  Screen screen(solid_image(0xFFFFFFFFu, 0xFFFFFFFFu, kGrey));
  EXPECT_THROW(screen.judge({Screen::kNumber, 0, 0, 100, 100}, {{"Ann", 0, 0, 50, 50}}),
               support::FatalError);
}

}  // namespace
}  // namespace dirudo::speakers
