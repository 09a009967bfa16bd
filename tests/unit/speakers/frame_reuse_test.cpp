// The speaker pass draws into buffers reused from pass to pass and keeps
// the previous frame by handing its buffer over. These tests hold its
// results against the straightforward pass it replaced: a fresh zero-filled
// frame for every draw, compared with, and then copied into, the previous
// frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "helpers/fake_accessibility.hpp"
#include "helpers/fake_desktop.hpp"
#include "speakers/frame_analysis.hpp"
#include "speakers/plain_speaker_pass.hpp"

namespace dirudo::speakers {
namespace {

using testing::FakeDesktop;
using testing::FakeImageSpec;
using testing::FakeWindowImage;
using testing::Rgba;
using testing::solid_image;

using Names = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

constexpr Rgba kGrey{90, 90, 90, 255};
constexpr Rgba kRed{200, 40, 40, 255};
constexpr Rgba kBlue{40, 90, 230, 255};

// How an image draws into the buffer it is given.
enum class Draw {
  Whole,              // every byte, and says so
  TopHalf,            // only the top half of the rows, and says it may leave bytes unwritten
  ScribblesAndFails,  // overwrites every byte with noise, then reports failure
  Rows,               // every byte, and hands out its rows in place too
  SwappedRows,        // every byte, and draws bands of rows with red and blue swapped
};

Bytes render(const FakeImageSpec& spec) {
  Bytes out(std::size_t{spec.width} * spec.height * 4);
  FakeWindowImage(spec).draw_rgba(out);
  return out;
}

class ScriptedImage final : public platform::WindowImage {
 public:
  ScriptedImage(const FakeImageSpec& spec, Draw draw, std::uint64_t content_id = 0)
      : width_(spec.width),
        height_(spec.height),
        pixels_(render(spec)),
        draw_(draw),
        content_id_(content_id) {}
  std::uint32_t width() const override { return width_; }
  std::uint32_t height() const override { return height_; }
  bool draw_rgba(std::span<std::uint8_t> out) const override {
    switch (draw_) {
      case Draw::Whole:
      case Draw::Rows:
      case Draw::SwappedRows:
        std::memcpy(out.data(), pixels_.data(), out.size());
        return true;
      case Draw::TopHalf:
        std::memcpy(out.data(), pixels_.data(), std::size_t{height_ / 2} * width_ * 4);
        return true;
      case Draw::ScribblesAndFails:
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 37 + 11);
        return false;
    }
    return false;
  }
  bool draws_every_byte() const override { return draw_ != Draw::TopHalf; }
  bool draws_rows() const override { return draw_ == Draw::Rows || draw_ == Draw::SwappedRows; }
  const std::uint8_t* colour_rows(std::uint32_t first, std::uint32_t count,
                                  std::span<std::uint8_t> scratch) const override {
    const std::size_t row_bytes = std::size_t{width_} * 4;
    EXPECT_EQ(scratch.size(), row_bytes * count);
    EXPECT_LE(std::size_t{first} + count, height_);
    const std::uint8_t* rows = pixels_.data() + first * row_bytes;
    if (draw_ == Draw::Rows) return rows;
    // The rules treat the colours alike: their order must not matter.
    for (std::size_t at = 0; at < scratch.size(); at += 4) {
      scratch[at] = rows[at + 2];
      scratch[at + 1] = rows[at + 1];
      scratch[at + 2] = rows[at];
      scratch[at + 3] = 0x5a;
    }
    return scratch.data();
  }
  std::uint64_t content_id() const override { return content_id_; }

 private:
  std::uint32_t width_, height_;
  Bytes pixels_;
  Draw draw_;
  std::uint64_t content_id_;
};

struct Step {
  FakeImageSpec image;
  Draw draw = Draw::Whole;
  std::uint64_t content_id = 0;  // the same number only on the same pixels
};

// The pass as it was: a new zero-filled frame each time, and a copy of it
// kept as the previous frame.
class ReferencePass {
 public:
  Names judge(const Step& step, const CaptureWindow& window,
              const std::vector<Participant>& participants) {
    const ScriptedImage image(step.image, step.draw);
    const std::uint32_t w = image.width(), h = image.height();
    if (w == 0 || h == 0) return {};
    RgbaFrame frame{w, h, Bytes(std::size_t{w} * h * 4)};
    if (!image.draw_rgba(frame.pixels)) return {};
    return plain_.judge(frame, window, participants);
  }

 private:
  PlainSpeakerPass plain_;
};

// A grey window with a blue ring around its top left quarter (that tile
// speaks by its vivid share) and `camera` filling a block of the bottom
// right quarter.
FakeImageSpec meeting(std::uint32_t width, std::uint32_t height, std::optional<Rgba> camera) {
  FakeImageSpec spec = solid_image(width, height, kGrey);
  const std::uint32_t qw = width / 2, qh = height / 2;
  spec.rects = {{2, 2, qw - 4, 3, kBlue}, {2, qh - 5, qw - 4, 3, kBlue},
                {2, 2, 3, qh - 4, kBlue}, {qw - 5, 2, 3, qh - 4, kBlue}};
  if (camera) spec.rects.push_back({qw + 4, qh + 4, qw - 8, qh - 8, *camera});
  return spec;
}

struct Sequence {
  std::string name;
  std::vector<Step> steps;
};

std::vector<Sequence> sequences() {
  const auto still = meeting(120, 100, std::nullopt);
  const auto red = meeting(120, 100, kRed);
  const auto blue = meeting(120, 100, kBlue);
  FakeImageSpec few = red;  // 200 changed vivid pixels against `red`: not motion
  few.rects.push_back({0, 98, 100, 2, kBlue});
  FakeImageSpec one_more = few;  // 201
  one_more.rects.push_back({110, 0, 1, 1, kBlue});
  FakeImageSpec all_red = solid_image(120, 100, kRed);
  return {
      {"static", {{still}, {still}, {still}, {still}}},
      {"one tile changing",
       {{still}, {red}, {blue}, {blue}, {red}, {few}, {one_more}, {red}, {red}}},
      {"size change mid-run",
       {{red},
        {blue},
        {meeting(100, 120, kRed)},  // the same byte count: compared pixel by pixel
        {meeting(130, 100, kBlue)},
        {meeting(130, 100, kRed)},
        {meeting(60, 40, kRed)},  // smaller: the buffers shrink
        {red},                    // and grow again
        {blue}}},
      {"draws that fail",
       {{red},
        {blue, Draw::ScribblesAndFails},
        {red},  // still compared with the first red frame: no motion
        {blue},
        {red, Draw::ScribblesAndFails},
        {red, Draw::ScribblesAndFails},
        {red},
        {meeting(130, 100, kRed), Draw::ScribblesAndFails},
        {red}}},
      {"draws that leave bytes unwritten",
       {{all_red},
        {still},
        {still, Draw::TopHalf},  // the rest reads 0, not the red of two frames ago
        {all_red, Draw::TopHalf},
        {all_red},
        {all_red, Draw::TopHalf},
        {still, Draw::TopHalf},
        {blue}}},
      {"images numbered as unchanged",
       {{red, Draw::Whole, 1},
        {red, Draw::Whole, 1},
        {blue, Draw::Whole, 2},  // motion
        {blue, Draw::Whole, 2},
        {red},                   // an unnumbered frame replaces the numbered one
        {blue, Draw::Whole, 2},  // so this is compared again: motion
        {red, Draw::ScribblesAndFails, 3},
        {blue, Draw::Whole, 2},  // the failed draw kept frame 2
        {meeting(130, 100, kRed), Draw::Whole, 4},
        {blue, Draw::Whole, 2}}},
  };
}

class FrameReuse : public ::testing::Test {
 protected:
  void SetUp() override { reset_previous_frame_for_testing(); }
  void TearDown() override { reset_previous_frame_for_testing(); }
};

TEST_F(FrameReuse, GivesThePassesResultsOnEverySequence) {
  constexpr std::int32_t kNumber = 5;
  const CaptureWindow window{kNumber, 300, 200, 60, 50};  // every image at 2 pixels a point or so
  const std::vector<Participant> people = {
      {"top left", 300, 200, 30, 25},
      {"top right", 330, 200, 30, 25},
      {"bottom", 300, 225, 60, 25},
      {"motion", 300, 200, 0.2, 0.2},  // too thin for a tile: speaks on motion alone
  };
  std::vector<Sequence> all = sequences();
  // The same sequences with the images that draw whole giving bands of rows.
  for (const Draw rows : {Draw::Rows, Draw::SwappedRows}) {
    for (const Sequence& sequence : sequences()) {
      // Frames in two colour orders are never compared: one platform's
      // images all give the same order.
      const bool mixes_rgba = std::any_of(sequence.steps.begin(), sequence.steps.end(),
                                          [](const Step& step) { return step.draw == Draw::TopHalf; });
      if (rows == Draw::SwappedRows && mixes_rgba) continue;
      Sequence by_rows = sequence;
      by_rows.name += rows == Draw::Rows ? ", rows in place" : ", rows drawn red and blue swapped";
      for (Step& step : by_rows.steps) {
        if (step.draw == Draw::Whole) step.draw = rows;
      }
      all.push_back(by_rows);
    }
  }
  for (const std::size_t width : motion_vector_widths_for_testing()) {
    use_motion_vector_width_for_testing(width);
    for (const Sequence& sequence : all) {
      reset_previous_frame_for_testing();
      ReferencePass reference;
      FakeDesktop desktop;
      const Step* current = nullptr;
      desktop.window_list.capture = [&](std::int32_t) {
        return std::make_unique<ScriptedImage>(current->image, current->draw, current->content_id);
      };
      for (std::size_t i = 0; i < sequence.steps.size(); ++i) {
        current = &sequence.steps[i];
        const Names wanted = reference.judge(*current, window, people);
        EXPECT_EQ(judge_speakers(desktop, window, people), wanted)
            << sequence.name << ", step " << i << ", " << width << "-byte vectors";
      }
    }
  }
  use_motion_vector_width_for_testing(0);
}

TEST_F(FrameReuse, NeitherAFailedDrawNorStaleBytesCountAsMotion) {
  const CaptureWindow window{5, 0, 0, 120, 100};  // a pixel a point
  const Participant motion{"motion", 0, 0, 0.5, 0.5};  // one pixel: speaks on motion alone
  const Participant bottom{"bottom", 0, 50, 120, 49};  // grey but for motion
  FakeDesktop desktop;
  Step step;
  desktop.window_list.capture = [&](std::int32_t) {
    return std::make_unique<ScriptedImage>(step.image, step.draw);
  };
  const auto judge = [&](Step next) {
    step = std::move(next);
    return judge_speakers(desktop, window, {motion, bottom});
  };
  const auto red = meeting(120, 100, kRed), blue = meeting(120, 100, kBlue);
  const auto still = meeting(120, 100, std::nullopt), all_red = solid_image(120, 100, kRed);

  EXPECT_EQ(judge({red}), Names{"bottom"});
  EXPECT_EQ(judge({blue, Draw::ScribblesAndFails}), Names{});
  EXPECT_EQ(judge({red}), Names{"bottom"}) << "compared with the first red frame";
  EXPECT_EQ(judge({blue}), (Names{"motion", "bottom"}));

  EXPECT_EQ(judge({all_red}), (Names{"motion", "bottom"}));
  EXPECT_EQ(judge({still}), (Names{"motion", "bottom"}));
  // The bottom half is left unwritten: zero, not the red drawn two passes ago
  // into what may be the same buffer.
  EXPECT_EQ(judge({still, Draw::TopHalf}), Names{});
}

TEST_F(FrameReuse, AnImageNumberedAsThePreviousFrameIsNotRead) {
  const CaptureWindow window{5, 0, 0, 120, 100};
  const Participant ring{"ring", 0, 0, 60, 50};
  FakeDesktop desktop;
  std::unique_ptr<ScriptedImage> next;
  desktop.window_list.capture = [&](std::int32_t) { return std::move(next); };
  const Participant elsewhere{"elsewhere", 60, 50, 60, 50};  // the grey bottom right quarter
  const auto judge = [&](const FakeImageSpec& spec, std::uint64_t id, Draw draw,
                         const Participant& who) {
    next = std::make_unique<ScriptedImage>(spec, draw, id);
    return judge_speakers(desktop, window, {who});
  };
  const auto ringed = meeting(120, 100, std::nullopt), grey = solid_image(120, 100, kGrey);
  for (const Draw draw : {Draw::Whole, Draw::Rows}) {
    reset_previous_frame_for_testing();
    EXPECT_EQ(judge(ringed, 7, draw, ring), Names{"ring"});
    // Grey pixels under the same number: taken as the ringed frame again,
    // whose samples serve while the tiles stay, and are taken anew from it
    // when they move.
    EXPECT_EQ(judge(grey, 7, draw, ring), Names{"ring"});
    EXPECT_EQ(judge(grey, 7, draw, elsewhere), Names{});
    EXPECT_EQ(judge(grey, 7, draw, ring), Names{"ring"});
    EXPECT_EQ(judge(grey, 8, draw, ring), Names{});
  }
}

TEST_F(FrameReuse, PassesOnSeveralThreadsShareThePreviousFrameSafely) {
  // Two meetings' monitors may overlap for a pass; and frame_motion copies
  // into the previous frame, which a pass may still be reading.
  constexpr std::int32_t kNumber = 5;
  const CaptureWindow window{kNumber, 0, 0, 120, 100};
  const std::vector<Participant> people = {{"ring", 0, 0, 60, 50}, {"camera", 60, 50, 60, 50}};
  const Names ring_only{"ring"}, everyone{"ring", "camera"};
  std::atomic<int> unexpected{0};
  const auto monitor = [&](Rgba camera, Draw draw) {
    FakeDesktop desktop;
    const FakeImageSpec images[2] = {meeting(120, 100, camera), meeting(120, 100, kGrey)};
    int which = 0;
    desktop.window_list.capture = [&](std::int32_t) {
      return std::make_unique<ScriptedImage>(images[which], draw);
    };
    for (int i = 0; i < 300; ++i, which ^= 1) {
      const Names names = judge_speakers(desktop, window, people);
      // Motion or not, depending on which frame came last; never anything else.
      if (names != ring_only && names != everyone) ++unexpected;
    }
  };
  std::thread first(monitor, kRed, Draw::Whole);
  std::thread second(monitor, kBlue, Draw::Rows);
  std::thread copier([] {
    const RgbaFrame frame{120, 100, render(meeting(120, 100, kRed))};
    for (int i = 0; i < 300; ++i) frame_motion(frame);
  });
  first.join();
  second.join();
  copier.join();
  EXPECT_EQ(unexpected.load(), 0);
}

}  // namespace
}  // namespace dirudo::speakers
