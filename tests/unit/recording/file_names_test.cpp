#include "recording/file_names.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace dirudo {
namespace {

namespace fs = std::filesystem;

TEST(RecordingNames, BaseMixedOthersSelf) {
  const struct {
    fs::path dir;
    std::int64_t seconds;
    std::uint32_t attempt;
    std::string base, mixed, others, self;
  } cases[] = {
      {"/tmp/rec", 123, 1, "/tmp/rec/123-meeting", "/tmp/rec/123-meeting.wav",
       "/tmp/rec/123-meeting-others.wav", "/tmp/rec/123-meeting-self.wav"},
      {"/tmp/rec/", 123, 1, "/tmp/rec/123-meeting", "/tmp/rec/123-meeting.wav",
       "/tmp/rec/123-meeting-others.wav", "/tmp/rec/123-meeting-self.wav"},
      {"/tmp/rec", -5, 1, "/tmp/rec/0-meeting", "/tmp/rec/0-meeting.wav",
       "/tmp/rec/0-meeting-others.wav", "/tmp/rec/0-meeting-self.wav"},
      {"/tmp/rec.d", 1700000000, 2, "/tmp/rec.d/1700000000-meeting-2",
       "/tmp/rec.d/1700000000-meeting-2.wav", "/tmp/rec.d/1700000000-meeting-2-others.wav",
       "/tmp/rec.d/1700000000-meeting-2-self.wav"},
      {"out", 7, 3, "out/7-meeting-3", "out/7-meeting-3.wav", "out/7-meeting-3-others.wav",
       "out/7-meeting-3-self.wav"},
      // The mixed name keeps the directory's bytes; the others and self
      // names are text.
      {"/tmp/r\xFF", 9, 1, "/tmp/r\xFF/9-meeting", "/tmp/r\xFF/9-meeting.wav",
       "/tmp/r\xEF\xBF\xBD/9-meeting-others.wav", "/tmp/r\xEF\xBF\xBD/9-meeting-self.wav"},
  };
  for (const auto& c : cases) {
    const RecordingPaths p = recording_paths(c.dir, c.seconds, c.attempt);
    EXPECT_EQ(p.base.native(), c.base);
    EXPECT_EQ(p.mixed.native(), c.mixed);
    EXPECT_EQ(p.others.native(), c.others);
    EXPECT_EQ(p.self.native(), c.self);
  }
}

class ReservationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dirudo-names-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(ReservationTest, ATakenBaseMovesToTheNextFreeSuffix) {
  // Any one of the three files on disk takes the base; so does a dangling link.
  std::ofstream(dir_ / "50-meeting-self.wav") << "earlier";
  std::ofstream(dir_ / "50-meeting-2.wav") << "earlier";
  fs::create_symlink(dir_ / "nowhere", dir_ / "50-meeting-3-others.wav");
  const RecordingReservation first = reserve_recording_paths(dir_, 50);
  EXPECT_EQ(first.paths().base, dir_ / "50-meeting-4");
  EXPECT_EQ(first.paths().mixed, dir_ / "50-meeting-4.wav");
  EXPECT_EQ(reserve_recording_paths(dir_, 51).paths().base, dir_ / "51-meeting") << "free";
}

TEST_F(ReservationTest, AHeldBaseIsSkippedUntilReleased) {
  RecordingReservation first = reserve_recording_paths(dir_, 60);
  RecordingReservation second = reserve_recording_paths(dir_ / ".", 60);  // same directory
  EXPECT_EQ(first.paths().base, dir_ / "60-meeting");
  EXPECT_EQ(second.paths().base.filename(), "60-meeting-2");
  first.release();
  EXPECT_EQ(reserve_recording_paths(dir_, 60).paths().base, dir_ / "60-meeting");
  RecordingReservation moved = std::move(second);
  const RecordingReservation third = reserve_recording_paths(dir_, 60);
  const RecordingReservation fourth = reserve_recording_paths(dir_, 60);
  EXPECT_EQ(third.paths().base.filename(), "60-meeting");
  EXPECT_EQ(fourth.paths().base.filename(), "60-meeting-3") << "the moved-to one still holds -2";
}

}  // namespace
}  // namespace dirudo
