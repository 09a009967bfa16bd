#include "detection/text.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

namespace dirudo::detection {
namespace {

TEST(LowercaseText, AppliesTheFullUnicodeMappingWithItsContextRules) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"Microsoft Teams", "microsoft teams"},
      {"", ""},
      // Final sigma: the context decides between "ς" and "σ".
      {"ΟΔΟΣ", "οδος"},
      {"ΟΔΟΣ ΣΑ", "οδος σα"},
      // One code point becomes two: "i" with a combining dot above.
      {"İSTANBUL", "i\xCC\x87stanbul"},
      // Kelvin sign: outside ASCII, lowercases to an ASCII letter.
      {"SLAC\xE2\x84\xAA", "slack"},
      {"ÀÉÎ Ǆ", "àéî ǆ"},
      // Bytes that are not UTF-8 come out as U+FFFD, the rest is kept.
      {"A\xFF" "B", "a\xEF\xBF\xBD" "b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.in), c.out) << c.in;
  }
}

// ICU's mapping of the whole text, made directly: what every path of
// to_lower (ASCII, cached, long text) must give.
std::string icu_lower(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<std::int32_t>(utf8.size())));
  text.toLower(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

const std::string kLongMixed = std::string(3000, 'A') + "ÄÖÜ";

const std::string_view kNames[] = {
    "", "zoom.us", "Microsoft Teams", "MICROSOFT TEAMS", "mIcRoSoFt TeAmS 2",
    std::string_view("Nul\0Inside", 10), "Tab\tAnd ~!@#[]^_`{|}", "ÄÖÜ", "Straße GROSS ẞ",
    "İstanbul", "DIYARBAKIR ı", "ΟΔΟΣ", "Ǆemal", "SLAC\xE2\x84\xAA",
    "Zoom \xF0\x9F\x8E\xA5 Meeting",
    // Not UTF-8: a stray continuation byte, a cut sequence, an overlong form,
    // a surrogate.
    "Bad \x80 Byte", "Cut \xE2\x84", "Overlong \xC0\xAF", "Surrogate \xED\xA0\x80", kLongMixed,
};

TEST(LowercaseText, EveryPathGivesIcusMappingOfTheWholeText) {
  std::string reused = "some earlier, longer contents of the buffer";
  for (int round = 0; round < 2; ++round) {  // the second round hits the cache
    for (const std::string_view name : kNames) {
      const std::string expected = icu_lower(name);
      EXPECT_EQ(to_lower(name), expected) << name << " round " << round;
      to_lower(name, reused);
      EXPECT_EQ(reused, expected) << name << " round " << round;
    }
  }
}

TEST(LowercaseText, ContainmentIsThatOfTheLowercasedText) {
  const std::string_view parts[] = {"", "teams", "microsoft teams", "äöü", "ß", "i\xCC\x87",
                                    "\xEF\xBF\xBD", "k", "s", "ǆ", std::string_view("nul\0in", 6), "zoom"};
  for (const std::string_view name : kNames) {
    const std::string lowered = icu_lower(name);
    for (const std::string_view part : parts) {
      EXPECT_EQ(lowered_contains(name, part), lowered.find(part) != std::string::npos)
          << name << " / " << part;
    }
  }
}

TEST(LowercaseText, EachThreadKeepsItsOwnMappings) {
  // Many more distinct texts than the cache holds, on several threads at once.
  auto work = [](int offset) {
    for (int i = 0; i < 600; ++i) {
      const std::string name = "Ä" + std::to_string(offset + i);
      ASSERT_EQ(to_lower(name), icu_lower(name));
      ASSERT_EQ(to_lower(name), icu_lower(name));
    }
  };
  std::thread a(work, 0), b(work, 300);
  work(100);
  a.join();
  b.join();
}

}  // namespace
}  // namespace dirudo::detection
