// dirudo-listen's settings file: what each line gives, and the message for
// each line that is refused (file and line first).
#include "config_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "recordings_dir.hpp"

namespace dirudo::listen {
namespace {

using std::nullopt;

// Handed to the parser as an argument, so that "~/Recordings" gives "/home/ann/Recordings" whoever
// runs the tests. It is an optional because HOME may be unset, a case the refusal test below
// passes as nullopt.
const std::optional<std::string> kHome = "/home/ann";

// Each case is the text of a whole file. Blanks and tabs around the key and the value are dropped
// but kept inside the value, so "/srv/my recordings" survives. A '#' starts a comment at the head
// of a line, yet stays part of the path in "x#y". Line ends may be \n, \r\n or absent on the last
// line.
TEST(ListenConfigFile, ReadsWhatEachLineSays) {
  const struct {
    std::string_view text;
    // In these three fields nullopt means that the file does not mention the key. That differs
    // from a key set to false: "auto-record = off" must give false, not nullopt, or apply_config
    // could not tell a choice from silence.
    std::optional<std::filesystem::path> output_dir;
    std::optional<bool> auto_record;
    std::optional<std::uint32_t> sample_rate;
  } cases[] = {
      {"", nullopt, nullopt, nullopt},
      {"# only a comment\n\n   \n\t# indented comment\n", nullopt, nullopt, nullopt},
      {"output-dir = /srv/rec", "/srv/rec", nullopt, nullopt},
      {"output-dir=/srv/rec\n", "/srv/rec", nullopt, nullopt},
      {"  output-dir\t=\t/srv/my recordings  \n", "/srv/my recordings", nullopt, nullopt},
      {"output-dir = ~/Recordings", "/home/ann/Recordings", nullopt, nullopt},
      {"output-dir = ~", "/home/ann", nullopt, nullopt},
      // Only a leading ~/ is expanded: the rest is taken as it is written.
      {"output-dir = /srv/$USER/~/x#y", "/srv/$USER/~/x#y", nullopt, nullopt},
      {"output-dir = /srv/réunions", "/srv/réunions", nullopt, nullopt},
      {"auto-record = on", nullopt, true, nullopt},
      {"auto-record = yes", nullopt, true, nullopt},
      {"auto-record = true", nullopt, true, nullopt},
      {"auto-record = off", nullopt, false, nullopt},
      {"auto-record = no", nullopt, false, nullopt},
      {"auto-record = false", nullopt, false, nullopt},
      {"sample-rate = 48000", nullopt, nullopt, 48000u},
      {"sample-rate = 4294967295", nullopt, nullopt, 4294967295u},
      {"output-dir = /a\r\nauto-record = on\r\nsample-rate = 8000\r\n", "/a", true, 8000u},
  };
  for (const auto& c : cases) {
    // The parser works on text and opens nothing; the name given here serves to start its
    // messages.
    const auto parsed = parse_config(c.text, "listen.conf", kHome);
    // The check must be fatal: std::get on the wrong alternative throws, which would end the test
    // before the remaining cases run. The std::get<ConfigError> in the message is evaluated when
    // the check has failed.
    ASSERT_TRUE(std::holds_alternative<ConfigSettings>(parsed))
        << c.text << " -> " << std::get<ConfigError>(parsed).message;
    const auto& settings = std::get<ConfigSettings>(parsed);
    // Optional is compared with optional, so a key that was set by mistake fails against nullopt
    // just as a wrong value does.
    EXPECT_EQ(settings.output_dir, c.output_dir) << c.text;
    EXPECT_EQ(settings.auto_record, c.auto_record) << c.text;
    EXPECT_EQ(settings.sample_rate, c.sample_rate) << c.text;
  }
}

TEST(ListenConfigFile, RefusesEachBadLineWithItsFileAndLine) {
  using namespace std::string_literals;
  const struct {
    // A std::string rather than a view or a C string, for the case with a zero byte: its s suffix
    // keeps the bytes after \0, where a plain literal would end at "/srv" and be accepted.
    std::string text;
    // Given per case because "~/rec" must be refused both without a home and with a relative one.
    // A "~" that cannot become an absolute path is an error, not a path taken literally.
    std::optional<std::string> home;
    // The beginning of the expected message, not all of it: "c.conf:1: unknown key 'json'" leaves
    // out the list of known keys that follows. A case that should pin the full wording has to
    // spell it out.
    std::string message;
  } cases[] = {
      {"output-dir /srv", kHome, "c.conf:1: expected 'key = value', not 'output-dir /srv'"},
      {"# fine\n= /srv", kHome, "c.conf:2: expected 'key = value', not '= /srv'"},
      {"\n\noutputdir = /srv", kHome,
       "c.conf:3: unknown key 'outputdir' (known: output-dir, auto-record, sample-rate)"},
      {"Output-Dir = /srv", kHome, "c.conf:1: unknown key 'Output-Dir'"},
      {"json = on", kHome, "c.conf:1: unknown key 'json'"},
      {"[listen]", kHome, "c.conf:1: expected 'key = value', not '[listen]'"},
      {"output-dir =", kHome, "c.conf:1: output-dir needs a value"},
      {"sample-rate = 8000\nsample-rate = 16000", kHome,
       "c.conf:2: sample-rate is set again (first on line 1)"},
      {"output-dir = \"/srv/rec\"", kHome, "c.conf:1: values are written without quotes"},
      {"output-dir = 'rec'", kHome, "c.conf:1: values are written without quotes"},
      {"output-dir = recordings", kHome,
       "c.conf:1: output-dir wants an absolute path or one that starts with ~/, not 'recordings'"},
      {"output-dir = $HOME/rec", kHome, "c.conf:1: output-dir wants an absolute path"},
      {"output-dir = ~bob/rec", kHome, "c.conf:1: output-dir: only ~/ (this user's home) is expanded"},
      {"output-dir = ~/rec", nullopt, "c.conf:1: output-dir starts with ~ but HOME is not an absolute path"},
      {"output-dir = ~/rec", "relative", "c.conf:1: output-dir starts with ~ but HOME"},
      {"auto-record = 1", kHome, "c.conf:1: auto-record wants on or off (or yes/no, true/false), not '1'"},
      {"auto-record = On", kHome, "c.conf:1: auto-record wants on or off"},
      {"sample-rate = 16k", kHome, "c.conf:1: sample-rate wants a whole number of hertz from 1 to 4294967295, not '16k'"},
      {"sample-rate = 0", kHome, "c.conf:1: sample-rate wants a whole number"},
      {"sample-rate = 4294967296", kHome, "c.conf:1: sample-rate wants a whole number"},
      {"sample-rate = -1", kHome, "c.conf:1: sample-rate wants a whole number"},
      {"output-dir = /srv/\xff", kHome, "c.conf:1: not UTF-8 text"},
      {"# \xc0\xaf\n", kHome, "c.conf:1: not UTF-8 text"},
      {"output-dir = /srv\0/x"s, kHome, "c.conf:1: not UTF-8 text"},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_config(c.text, "c.conf", c.home);
    ASSERT_TRUE(std::holds_alternative<ConfigError>(parsed)) << c.text;
    EXPECT_TRUE(std::get<ConfigError>(parsed).message.starts_with(c.message))
        << c.text << " -> " << std::get<ConfigError>(parsed).message;
  }
}

// Precedence is settled field by field, not by taking one source whole. In the first part the line
// gives the directory and 48000, which beat the file's values, while auto-record, not given on the
// line, still comes from the file.
TEST(ListenConfigFile, CommandLineWinsThenTheFileThenTheDefault) {
  ConfigSettings file;
  file.output_dir = "/from/file";
  file.auto_record = true;
  file.sample_rate = 8000;

  Options line;
  line.output_dir = "/from/line";
  line.sample_rate = 48000;
  const Options both = apply_config(line, file, "/default");
  EXPECT_EQ(both.output_dir, std::filesystem::path("/from/line"));
  EXPECT_EQ(both.sample_rate, 48000u);
  EXPECT_TRUE(both.auto_record);

  // A default Options stands for a command line with no options.
  const Options file_only = apply_config(Options{}, file, "/default");
  EXPECT_EQ(file_only.output_dir, std::filesystem::path("/from/file"));
  EXPECT_EQ(file_only.sample_rate, 8000u);

  const Options neither = apply_config(Options{}, ConfigSettings{}, "/default");
  EXPECT_EQ(neither.output_dir, std::filesystem::path("/default"));
  // The default passed in is a directory, so a rate that neither source sets stays empty instead
  // of getting a number here.
  EXPECT_FALSE(neither.sample_rate);
  EXPECT_FALSE(neither.auto_record);

  // --auto-record on the line records even when the file says off.
  Options record;
  record.auto_record = true;
  ConfigSettings off;
  // An explicit false, which is not the same as leaving the key out. It still cannot cancel what
  // the command line turned on.
  off.auto_record = false;
  EXPECT_TRUE(apply_config(record, off, "/default").auto_record);
}

// GoogleTest builds a new fixture for each test, so each one gets its own directory and sees no
// files of another.
class ListenConfigFileOnDisk : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
    // characters in place.
    char pattern[] = "/tmp/dirudo-config-XXXXXX";
    // When this fails the test body is skipped but TearDown still runs. dir_ is then empty, and
    // remove_all on an empty path removes nothing.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path write(const std::string& name, const std::string& text) {
    const auto path = dir_ / name;
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file, so the whole text is on disk before the path is returned to a reader.
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  std::filesystem::path dir_;
};

// A file that does not exist has its own alternative, neither settings nor an error, so a caller
// can carry on with defaults without hiding a real failure.
TEST_F(ListenConfigFileOnDisk, MissingFileMeansTheDefaults) {
  EXPECT_TRUE(std::holds_alternative<ConfigMissing>(read_config_file(dir_ / "none.conf", kHome)));
}

TEST_F(ListenConfigFileOnDisk, ReadsAFileAndNamesItInErrors) {
  const auto good = write("good.conf", "auto-record = on\n");
  const auto read = read_config_file(good, kHome);
  ASSERT_TRUE(std::holds_alternative<ConfigSettings>(read));
  EXPECT_EQ(std::get<ConfigSettings>(read).auto_record, true);

  const auto bad = write("bad.conf", "auto-record = on\nvolume = 11\n");
  const auto refused = read_config_file(bad, kHome);
  ASSERT_TRUE(std::holds_alternative<ConfigError>(refused));
  EXPECT_TRUE(std::get<ConfigError>(refused).message.starts_with(bad.string() + ":2: unknown key"));
}

// The refused paths could otherwise stall a run: /dev/zero never reaches an end, and a FIFO has no
// end until a writer has come and gone. The kind of file therefore has to be settled before its
// content is read.
TEST_F(ListenConfigFileOnDisk, RefusesWhatIsNoSettingsFile) {
  // 65537 bytes, one over the limit. Being a single long comment, the text would parse without
  // error, so size is the one reason left to refuse it.
  const auto big = write("big.conf", std::string(64 * 1024 + 1, '#'));
  // Nobody opens the other end. A plain blocking open for reading would wait here for ever, so
  // this case also shows that the refusal needs no writer.
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const struct {
    std::filesystem::path path;
    std::string message;
  } cases[] = {
      {dir_, dir_.string() + ": not a regular file"},
      {dir_ / "fifo", (dir_ / "fifo").string() + ": not a regular file"},
      {"/dev/zero", "/dev/zero: not a regular file"},
      {big, big.string() + ": larger than 64 KiB"},
  };
  for (const auto& c : cases) {
    const auto read = read_config_file(c.path, kHome);
    ASSERT_TRUE(std::holds_alternative<ConfigError>(read)) << c.path;
    // Compared in full, unlike the parser's messages. There is no line number, since the refusal
    // concerns the file and not one of its lines.
    EXPECT_EQ(std::get<ConfigError>(read).message, c.message);
  }
  // Exactly the limit is still read.
  const auto at_limit = write("limit.conf", std::string(64 * 1024, '#'));
  // 65536 bytes of '#' are one comment line, which gives settings with nothing set.
  EXPECT_TRUE(std::holds_alternative<ConfigSettings>(read_config_file(at_limit, kHome)));
}

// The candidates are tried in the order env, user_dirs, then "Recordings" inside home. One that is
// relative or is the home folder itself is passed over, and home is compared as a place, not as
// text: "/home/ann/." still counts as "/home/ann/". Without an absolute home there is no last
// resort and the result is nullopt, though an absolute env works without any home.
TEST(ListenRecordingsDir, MusicFolderElseRecordingsInHome) {
  const struct {
    std::optional<std::string> env, user_dirs, home;
    std::optional<std::filesystem::path> chosen;
  } cases[] = {
      {"/m/env", "/m/user-dirs", "/home/ann", "/m/env"},
      {nullopt, "/home/ann/Music", "/home/ann", "/home/ann/Music"},
      {"relative", "/home/ann/Music", "/home/ann", "/home/ann/Music"},
      {nullopt, nullopt, "/home/ann", "/home/ann/Recordings"},
      // xdg-user-dirs turns a folder off by setting it to the home folder.
      {nullopt, "/home/ann/", "/home/ann", "/home/ann/Recordings"},
      {nullopt, "/home/ann/.", "/home/ann/", "/home/ann/Recordings"},
      {"/home/ann", nullopt, "/home/ann", "/home/ann/Recordings"},
      {"/m/env", nullopt, nullopt, "/m/env"},
      {nullopt, nullopt, nullopt, nullopt},
      {nullopt, nullopt, "relative", nullopt},
  };
  for (const auto& c : cases) {
    // A missing input prints as "-" to tell the failing case apart.
    EXPECT_EQ(choose_recordings_dir(c.env, c.user_dirs, c.home), c.chosen)
        << c.env.value_or("-") << " " << c.user_dirs.value_or("-") << " " << c.home.value_or("-");
  }
}

}  // namespace
}  // namespace dirudo::listen
