/*
 * Checks the text forms of event paths and speaker lists, including invalid UTF-8 and empty names.
 */
#include "core/event_rendering.hpp"

#include <gtest/gtest.h>

namespace dirudo {
namespace {

TEST(EventRendering, PathsThatAreNotUtf8RenderEmpty) {
  EXPECT_EQ(path_text("/tmp/rec/1-meeting.wav"), "/tmp/rec/1-meeting.wav");
  EXPECT_EQ(path_text("/tmp/\xff\xfe/1-meeting.wav"), "");
}

TEST(EventRendering, SpeakersJoinWithOneTab) {
  EXPECT_EQ(joined_speakers(Event::speaker_changed("Zoom", {})), "");
  EXPECT_EQ(joined_speakers(Event::speaker_changed("Zoom", {"Ann"})), "Ann");
  // An empty name keeps its place: three names give two tabs, the last one trailing.
  EXPECT_EQ(joined_speakers(Event::speaker_changed("Zoom", {"Ann", "Bob", ""})), "Ann\tBob\t");
}

}  // namespace
}  // namespace dirudo
