// Turns fuzz bytes into the raw values the platform seam hands over: texts
// that are any bytes or are pieced together from the words the rules look
// for, fields that may be missing or unreadable, and numbers with the awkward
// values (NaN, infinities, the edges of int32, the rules' thresholds) mixed in.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace dirudo::fuzz {

using namespace std::string_view_literals;

// Words the rules compare with, and bytes that test the UTF-8 and
// White_Space handling, so that mutations reach the interesting branches
// without having to guess them.
inline constexpr std::array kWords = {
    // owners, apps and bundle identifiers
    "zoom.us"sv, "Zoom"sv, "Microsoft Teams"sv, "Webex"sv, "Slack"sv, "Google Chrome"sv,
    "Safari"sv, "Firefox"sv, "Microsoft Edge"sv, "FaceTime"sv, "Discord"sv, "us.zoom.xos"sv,
    "com.microsoft.teams2"sv, "com.google.Chrome"sv, "com.google.chrome"sv,
    "com.apple.Safari"sv, "org.mozilla.firefox"sv, "com.microsoft.edgemac"sv,
    "com.apple.FaceTime"sv, "com.hnc.Discord"sv, "com.cisco.webexmeetingsapp"sv,
    "com.tinyspeck.slackmacgap"sv,
    // titles
    "Google Meet"sv, "meet.google.com"sv, "Waiting Room"sv, "Choose One Meeting Option"sv,
    "Joining..."sv, "Joining "sv, "Calendar"sv, "Chat"sv, "Activity"sv, "Calls"sv, "OneDrive"sv,
    "Teams NRC"sv, "Viva"sv, "Engage"sv, "Copilot"sv, "(active window)"sv,
    // accessibility
    "AXMenuItem"sv, "AXStaticText"sv, "AXGroup"sv, ", muted"sv, ", unmuted"sv, ", speaking"sv,
    ", not speaking"sv, ", Context menu"sv,
    // spaces, case and broken bytes
    " "sv, "\t"sv, "\n"sv, "\xC2\xA0"sv, "\xE3\x80\x80"sv, "\xE2\x80\xA8"sv, "\xC2\x85"sv,
    "\xC4\xB0"sv, "\xCE\xA3"sv, "\xCF\x82"sv, "\xEF\xBF\xBD"sv, "\0"sv, "\xFF"sv, "\xC3"sv,
    "\xE2\x82"sv, "\xED\xA0\x80"sv, "\xF4\x90\x80\x80"sv, "\xE0\x80\xAF"sv, "\xF0\x9F\x98\x80"sv,
};

// Bytes: up to `max_pieces` pieces, each a word, a run of random bytes, or a
// run of one byte long enough to cross the 1023-byte text buffer.
inline std::string text(FuzzedDataProvider& in, std::size_t max_pieces = 6) {
  std::string out;
  const auto pieces = in.ConsumeIntegralInRange<std::size_t>(0, max_pieces);
  for (std::size_t i = 0; i < pieces && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
      case 0:
        out += in.ConsumeRandomLengthString(64);
        break;
      case 1:
        out.append(in.ConsumeIntegralInRange<std::size_t>(0, 1100), in.ConsumeIntegral<char>());
        break;
      default:
        out += kWords[in.ConsumeIntegralInRange<std::size_t>(0, kWords.size() - 1)];
        break;
    }
  }
  return out;
}

inline constexpr std::array kAwkwardNumbers = {
    0.0,
    -0.0,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    std::numeric_limits<double>::max(),
    std::numeric_limits<double>::lowest(),
    std::numeric_limits<double>::denorm_min(),
    10.0,
    10.000001,
    199.99,
    200.0,
    2147483647.0,
    2147483648.0,
    -2147483648.0,
    -2147483649.0,
    1e300,
};

// A plain number (a small integer or any double) or an awkward one.
inline double number(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
      return kAwkwardNumbers[in.ConsumeIntegralInRange<std::size_t>(0, kAwkwardNumbers.size() - 1)];
    case 1:
      return in.ConsumeFloatingPoint<double>();
    default:
      return in.ConsumeIntegralInRange(-3000, 3000);
  }
}

// Missing, unreadable, or read fine; mostly the last.
template <class T, class MakeValue>
platform::Field<T> field(FuzzedDataProvider& in, MakeValue make) {
  switch (in.ConsumeIntegralInRange(0, 7)) {
    case 0:
      return platform::Field<T>::missing();
    case 1:
      return platform::Field<T>::unreadable();
    default:
      return platform::Field<T>::ok(make());
  }
}

inline platform::Field<std::string> text_field(FuzzedDataProvider& in) {
  return field<std::string>(in, [&] { return text(in); });
}

inline platform::Field<double> number_field(FuzzedDataProvider& in) {
  return field<double>(in, [&] { return number(in); });
}

// Small numbers mostly (so that windows and processes share them), any
// int32 sometimes.
inline std::int32_t small_id(FuzzedDataProvider& in) {
  return in.ConsumeBool() ? in.ConsumeIntegralInRange<std::int32_t>(-1, 8)
                          : in.ConsumeIntegral<std::int32_t>();
}

inline platform::Field<std::int32_t> id_field(FuzzedDataProvider& in) {
  return field<std::int32_t>(in, [&] { return small_id(in); });
}

inline platform::RawWindow raw_window(FuzzedDataProvider& in) {
  platform::RawWindow w;
  w.layer = field<std::int32_t>(in, [&] { return in.ConsumeBool() ? 0 : small_id(in); });
  w.owner_name = text_field(in);
  w.owner_pid = id_field(in);
  w.number = id_field(in);
  w.name = text_field(in);
  w.x = number_field(in);
  w.y = number_field(in);
  w.width = number_field(in);
  w.height = number_field(in);
  return w;
}

}  // namespace dirudo::fuzz
