// dirudo-listen's command line: the values each form of an option gives.
// (Exit statuses and messages are checked on the real program.)
#include "options.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace dirudo::listen {
namespace {

ParsedCommandLine parse(std::vector<std::string_view> args) { return parse_command_line(args); }

TEST(ListenOptions, ValuesComeAfterTheOptionOrAfterEquals) {
  const auto parsed =
      parse({"--json", "--auto-record", "--exit-when-ready", "--ask-to-share", "--output-dir",
             "rec dir", "--sample-rate=48000", "--scenario", "--odd.json"});
  ASSERT_TRUE(std::holds_alternative<Options>(parsed));
  const auto& options = std::get<Options>(parsed);
  EXPECT_TRUE(options.json && options.auto_record && options.exit_when_ready &&
              options.ask_to_share);
  EXPECT_EQ(options.output_dir, std::filesystem::path("rec dir"));
  EXPECT_EQ(options.sample_rate, 48000u);
  // A value may itself look like an option.
  EXPECT_EQ(options.scenario, std::filesystem::path("--odd.json"));
}

TEST(ListenOptions, NothingGivenMeansTheDefaults) {
  const auto options = std::get<Options>(parse({}));
  EXPECT_FALSE(options.json || options.auto_record || options.exit_when_ready ||
               options.ask_to_share);
  EXPECT_FALSE(options.output_dir || options.sample_rate || options.scenario);
}

TEST(ListenOptions, HelpWinsOverVersionAndOtherOptions) {
  EXPECT_TRUE(std::holds_alternative<ShowHelp>(parse({"--version", "--json", "--help"})));
  EXPECT_TRUE(std::holds_alternative<ShowVersion>(parse({"--json", "--version"})));
  // A broken line is reported even when help is asked for later.
  EXPECT_TRUE(std::holds_alternative<UsageError>(parse({"--sample-rate=x", "--help"})));
}

TEST(ListenOptions, SampleRateBounds) {
  const struct {
    std::string_view text;
    std::optional<std::uint32_t> rate;
  } cases[] = {
      {"1", 1u}, {"4294967295", 4294967295u}, {"0", std::nullopt}, {"4294967296", std::nullopt},
      {"16k", std::nullopt}, {"+16000", std::nullopt}, {" 16000", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parse({"--sample-rate", c.text});
    if (c.rate) {
      ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.text;
      EXPECT_EQ(std::get<Options>(parsed).sample_rate, c.rate) << c.text;
    } else {
      EXPECT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.text;
    }
  }
}

// The recordings' names are made as text, so a directory must be UTF-8.
TEST(ListenOptions, OutputDirMustBeUtf8) {
  const struct {
    std::string_view text;
    bool taken;
  } cases[] = {
      {"rec", true},
      {"r\xc3\xa9" "c/\xe4\xb8\xad", true},
      {"rec\xff", false},
      {"\xc3", false},
      {"rec/\xed\xa0\x80", false},  // a surrogate's encoding
  };
  for (const auto& c : cases) {
    const auto parsed = parse({"--output-dir", c.text});
    if (c.taken) {
      ASSERT_TRUE(std::holds_alternative<Options>(parsed)) << c.text;
      EXPECT_EQ(std::get<Options>(parsed).output_dir, std::filesystem::path(std::string(c.text)));
    } else {
      EXPECT_TRUE(std::holds_alternative<UsageError>(parsed)) << c.text;
    }
  }
}

// --config names the settings file for a run and for --check alike.
TEST(ListenOptions, ConfigGoesWithARunAndWithCheck) {
  const auto run = parse({"--config", "listen.conf", "--auto-record"});
  ASSERT_TRUE(std::holds_alternative<Options>(run));
  EXPECT_EQ(std::get<Options>(run).config, std::filesystem::path("listen.conf"));

  const auto check = parse({"--check", "--config=/etc/l.conf", "--output-dir", "rec"});
  ASSERT_TRUE(std::holds_alternative<CheckDesktop>(check));
  EXPECT_EQ(std::get<CheckDesktop>(check).config, std::filesystem::path("/etc/l.conf"));
  EXPECT_EQ(std::get<CheckDesktop>(check).output_dir, std::filesystem::path("rec"));

  EXPECT_TRUE(std::holds_alternative<UsageError>(parse({"--config"})));
  EXPECT_TRUE(std::holds_alternative<UsageError>(parse({"--config="})));
}

}  // namespace
}  // namespace dirudo::listen
