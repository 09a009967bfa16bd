// The sway source against a stand-in for sway's IPC socket: the first list,
// window events bringing new lists, sway going away and coming back.
#include "platform/linux/wayland/sway_ipc.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "fake_sway.hpp"

namespace dirudo::platform::linux_backend {
namespace {

using namespace fake_sway;
using std::chrono::milliseconds;

// Events alone bring new lists: no refresh on a timer. Short waits before
// connecting again keep the test quick.
constexpr SwayIpcTiming kEventsOnly{milliseconds(0), milliseconds(2000), milliseconds(20),
                                    milliseconds(200)};

// Each test has a directory of its own, so sockets of tests running at the same time cannot meet.
// The path only names the socket: a test decides whether anything listens there.
class SwayIpcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/dirudo-sway.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    path_ = dir_ + "/sway-ipc.sock";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string dir_;
  std::string path_;
};

// A missing list and an empty one both give no names here. Code that must tell them apart has to
// test the optional itself, as has_titles does.
std::vector<std::string> titles(const std::optional<std::vector<SourceWindow>>& list) {
  std::vector<std::string> names;
  if (list) {
    for (const SourceWindow& w : *list) names.push_back(w.raw.name.value);
  }
  return names;
}

// Reads the list until `wanted` holds; a limit only so that a failure
// cannot hang the test.
template <class Wanted>
std::optional<std::vector<SourceWindow>> list_until(SwayIpcWindows& source, Wanted wanted) {
  // The last list read is returned even when time ran out, so callers still have to check it. The
  // steady clock keeps the limit right if the system time is changed.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  std::optional<std::vector<SourceWindow>> list = source.list_windows();
  while (!wanted(list) && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(milliseconds(10));
    list = source.list_windows();
  }
  return list;
}

// The titles are captured by value because the predicate outlives the argument. Order counts, and
// a missing list does not match even when no titles are expected.
auto has_titles(std::vector<std::string> expected) {
  return [expected](const std::optional<std::vector<SourceWindow>>& list) {
    return list && titles(list) == expected;
  };
}

TEST_F(SwayIpcTest, FollowsWindowEventsAndSwayGoingAwayAndComingBack) {
  const json meet = native_view(5, "Meet", "chromium", 4242);
  const json editor = native_view(6, "Editor", "foot", 77);
  FakeSwayServer sway(path_, desktop({meet}));
  SwayIpcWindows source(path_, kEventsOnly);

  auto list = list_until(source, has_titles({"Meet"}));
  ASSERT_TRUE(list) << source.unavailable_reason();
  EXPECT_EQ(titles(list), std::vector<std::string>{"Meet"});
  EXPECT_EQ((*list)[0].key, 5u);
  EXPECT_EQ((*list)[0].raw.owner_pid.value, 4242);
  EXPECT_EQ(source.unavailable_reason(), "");
  // With no timed refresh, an event sent before the source has subscribed would reach nobody and
  // the new window would not be seen. Hence the wait before the first event.
  ASSERT_TRUE(sway.wait_for_subscriptions(1));

  // The tree is changed before the event is sent. The other way round, the source could answer the
  // event by reading the old tree and would get no further reason to read again.
  sway.set_tree(desktop({meet, editor}));
  sway.send_window_event("new", 6);
  EXPECT_EQ(titles(list_until(source, has_titles({"Meet", "Editor"}))),
            (std::vector<std::string>{"Meet", "Editor"}));

  sway.set_tree(desktop({editor}));
  sway.send_window_event("close", 5);
  EXPECT_EQ(titles(list_until(source, has_titles({"Editor"}))), std::vector<std::string>{"Editor"});

  sway.go_away();
  list = list_until(source, [](const auto& l) { return !l.has_value(); });
  EXPECT_FALSE(list);
  const std::string reason = source.unavailable_reason();
  EXPECT_NE(reason.find("sway's IPC socket " + path_), std::string::npos) << reason;

  // The same source object is used throughout: it has to connect again by itself, and the reason
  // has to be cleared once a list is there.
  sway.come_back(desktop({native_view(30, "Back", "foot", 78)}));
  EXPECT_EQ(titles(list_until(source, has_titles({"Back"}))), std::vector<std::string>{"Back"});
  EXPECT_EQ(source.unavailable_reason(), "");
}

// An accessible frame is placed at the corner of its process's window of
// that title, or of the one whose title's parts its name holds (Chromium's
// name adds "Audio playing"); never at another process's window.
TEST_F(SwayIpcTest, PlacesAFrameAtTheCornerOfItsProcesssWindow) {
  json meet = native_view(5, "Weekly sync - Google Meet - Chromium", "chromium", 4242);
  meet["rect"] = box(640, 0, 640, 800);
  json notes = native_view(6, "Notes", "chromium", 4242);
  notes["rect"] = box(0, 0, 640, 400);
  json other = native_view(7, "Notes", "foot", 77);
  other["rect"] = box(0, 400, 640, 400);
  FakeSwayServer sway(path_, desktop({notes, meet, other}));
  SwayIpcWindows source(path_, kEventsOnly);
  // The lookups start once all three windows have been listed, so a frame that is not found cannot
  // be blamed on a list still being read.
  ASSERT_TRUE(list_until(source, has_titles({"Notes", "Weekly sync - Google Meet - Chromium",
                                             "Notes"})));

  struct Case {
    std::int32_t pid;
    const char* frame;
    std::optional<AxPoint> corner;
  };
  // Two windows are called "Notes" and only the PID tells them apart: 4242 gives (0, 0) and 77
  // gives (0, 400). The name with "Audio playing" still holds "Weekly sync", "Google Meet" and
  // "Chromium" and so finds the window at (640, 0). PID 77 with the Meet title finds nothing,
  // though such a window exists.
  const Case cases[] = {
      {4242, "Weekly sync - Google Meet - Chromium", AxPoint{640, 0}},
      {4242, "Weekly sync - Google Meet - Audio playing - Chromium", AxPoint{640, 0}},
      {4242, "Notes", AxPoint{0, 0}},
      {77, "Notes", AxPoint{0, 400}},
      {77, "Weekly sync - Google Meet - Chromium", std::nullopt},
      {4242, "Editor", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<FramePlacement> placed = source.place_frame(c.pid, c.frame);
    ASSERT_EQ(placed.has_value(), c.corner.has_value()) << c.pid << " " << c.frame;
    if (!placed) continue;
    EXPECT_EQ(placed->corner.x, c.corner->x) << c.frame;
    EXPECT_EQ(placed->corner.y, c.corner->y) << c.frame;
    EXPECT_FALSE(placed->of_surface) << "sway's rectangle is where the frame shows";
  }
}

TEST_F(SwayIpcTest, EventsDuringAReadAreNotLost) {
  FakeSwayServer sway(path_, desktop({}));
  SwayIpcWindows source(path_, kEventsOnly);
  // An empty list must arrive first: it shows that the source has read the tree once, so what
  // follows depends on events.
  ASSERT_TRUE(list_until(source, has_titles({})));
  ASSERT_TRUE(sway.wait_for_subscriptions(1));
  // Ten windows opening one after another, each announced: the list ends
  // with all of them however the events and reads interleave.
  std::vector<json> views;
  std::vector<std::string> expected;
  for (int i = 0; i < 10; ++i) {
    views.push_back(native_view(100 + i, "w" + std::to_string(i), "foot", 500 + i));
    expected.push_back("w" + std::to_string(i));
    // Each step replaces the whole tree with one more view in it, so any read after the tenth
    // change sees all ten. An event that arrives during a read must therefore lead to another
    // read.
    sway.set_tree(desktop(views));
    sway.send_window_event("new", 100 + i);
  }
  EXPECT_EQ(titles(list_until(source, has_titles(expected))), expected);
}

TEST_F(SwayIpcTest, ASocketThatDoesNotAnswerIsGivenUpOnWithAReason) {
  // A socket that accepts connections and never answers: sway hung.
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The address was zeroed and one byte less than its size is copied, so the path stays
  // terminated.
  std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
  ASSERT_EQ(listen(listener, 8), 0);
  SwayIpcTiming quick = kEventsOnly;
  quick.reply_limit = milliseconds(100);
  {
    // The inner scope destroys the source while the listener is still open, so it is also stopped
    // with a peer that stays silent.
    SwayIpcWindows source(path_, quick);
    const auto list = list_until(source, [&](const auto& l) {
      // A missing list is not enough to stop at, as there may be none before the limit has passed.
      // The reason shows that the source gave up.
      return !l && source.unavailable_reason().find("does not answer") != std::string::npos;
    });
    EXPECT_FALSE(list);
    EXPECT_EQ(source.unavailable_reason(), "sway's IPC socket " + path_ + " does not answer");
  }
  close(listener);
}

TEST_F(SwayIpcTest, NoSocketNoThreadAndAReason) {
  const char* saved = std::getenv("SWAYSOCK");
  // The text is copied because unsetenv may invalidate the pointer that getenv returned.
  const std::string kept = saved ? saved : "";
  unsetenv("SWAYSOCK");
  SwayIpcWindows unset;
  // The variable is put back before the list is read, so the expectations below rest on what the
  // constructor found.
  if (saved) setenv("SWAYSOCK", kept.c_str(), 1);
  EXPECT_FALSE(unset.list_windows());
  EXPECT_EQ(unset.unavailable_reason(), "no sway IPC socket: SWAYSOCK is not set");

  // The directory exists but holds no socket, so connecting fails with ENOENT, whose text ends the
  // reason. The list is asked for once, without waiting.
  SwayIpcWindows absent(path_, kEventsOnly);
  EXPECT_FALSE(absent.list_windows());
  const std::string reason = absent.unavailable_reason();
  EXPECT_EQ(reason, "sway's IPC socket " + path_ + " does not answer (No such file or directory)");
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
