// Window image analysis: picks the meeting app's window to look at, and
// judges from its image which participants speak. A participant speaks when
// its tile holds enough vivid (saturated, not dark) pixels, or when vivid
// pixels changed anywhere in the window since the previous analysed frame.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.hpp"
#include "speakers/participants.hpp"

namespace dirudo::speakers {

// The window to analyse, in global screen points.
struct CaptureWindow {
  std::int32_t number = 0;
  double x = 0, y = 0, width = 0, height = 0;

  friend bool operator==(const CaptureWindow&, const CaptureWindow&) = default;
};

// width x height pixels of RGBA, premultiplied alpha, row 0 at the top; the
// pixel (px, py) starts at byte (py * width + px) * 4.
struct RgbaFrame {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
};

// A tile in frame pixels, bounds inclusive.
struct TileRect {
  std::int32_t x0, y0, x1, y1;
  friend bool operator==(const TileRect&, const TileRect&) = default;
};

// Beginnings of titles of the app's other sections (exact bytes).
inline constexpr std::array<std::string_view, 9> kNonMeetingPrefixes = {
    "Calendar", "Chat", "Activity", "Calls", "OneDrive", "Teams NRC", "Viva", "Engage", "Copilot",
};
// The bare main window title; only the exact title counts.
inline constexpr std::string_view kNonMeetingTitle = "Microsoft Teams";

// Smaller windows (either side, in points), and windows with a NaN side, are
// never analysed.
inline constexpr double kMinCaptureSide = 200.0;
// More changed vivid pixels than this since the previous frame is motion.
inline constexpr std::uint64_t kMotionPixels = 200;
// A tile whose vivid share is above this speaks.
inline constexpr double kSpeakingRatio = 0.02;

// The window of `owner` (an owner name, matched as a lowercase substring) to
// analyse: the first capturable one, front to back, whose title is not a
// non-meeting title; else the largest capturable one (the earlier on a tie).
std::optional<CaptureWindow> find_capture_window(platform::Platform& platform,
                                                 std::string_view owner);

// True for an absent or empty title, for kNonMeetingTitle exactly, and for a
// title that begins with one of kNonMeetingPrefixes.
bool is_non_meeting_title(const std::optional<std::string>& title);

// The names of `participants` judged to be speaking, in their order. Empty
// when the window's image cannot be captured or drawn, or is empty.
std::vector<std::string> judge_speakers(platform::Platform& platform, const CaptureWindow& window,
                                        const std::vector<Participant>& participants);

// Whether more than kMotionPixels pixels are vivid and changed (channel sum
// of R, G, B differences above 20) since the previous analysed frame; the
// frame then becomes the previous one. Frames are compared only when their
// byte counts are equal. One previous frame serves the whole process.
bool frame_motion(const RgbaFrame& frame);

// Forgets the previous frame, so that each test starts as a fresh process.
void reset_previous_frame_for_testing();

// The vector widths in bytes the motion count can use on this machine, and
// a way to make it use one of them (0: the widest, as it does by itself).
std::vector<std::size_t> motion_vector_widths_for_testing();
void use_motion_vector_width_for_testing(std::size_t bytes);

// max - min of the three components above 35, and max above 40.
bool is_vivid(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The larger of the vivid shares of the tile's border rings (8 rings, every
// second pixel) and of its interior grid (every fourth pixel both ways).
// Positions outside the frame are skipped.
double tile_vivid_ratio(const RgbaFrame& frame, const TileRect& tile);

}  // namespace dirudo::speakers
