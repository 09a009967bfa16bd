// The window list of an X desktop, as the mirror reads it, against windows
// of another process on a desktop of the test's own.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <sstream>

#include "test_windows.hpp"

namespace dirudo::testing {
namespace {

using platform::RawWindow;
using platform::ReadStatus;
using platform::WindowListOption;
using platform::linux_backend::LinuxWindows;

// Makes a predicate for wait_for_window. The number is captured by value, so the predicate may
// outlive the caller's variable, and the status is tested before the value is compared.
auto has_number(std::int32_t number) {
  return [number](const RawWindow& w) { return w.number.is_ok() && w.number.value == number; };
}

// One field of `xwininfo -id N` ("  Absolute upper-left X:  12").
int xwininfo_field(const XDesktop& desktop, std::int32_t number, const std::string& name) {
  // Asks the server through a separate program, which gives an answer that does not depend on the
  // code under test.
  std::istringstream out(desktop.run({"xwininfo", "-id", std::to_string(number)}));
  for (std::string line; std::getline(out, line);) {
    // The full label with its colon is needed, as xwininfo also prints relative positions with
    // similar names. The text after the colon is "  12", and stoi skips the blanks.
    const auto at = line.find(name + ":");
    if (at != std::string::npos) return std::stoi(line.substr(at + name.size() + 1));
  }
  throw std::runtime_error("xwininfo says nothing of " + name);
}

struct OrderCase {
  const char* label;
  bool window_manager;
};

// The cases differ in who orders the windows: a window manager that puts them in frames, or the X
// server alone.
class WindowOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(WindowOrder, FrontToBackAndARaisedWindowComesFirst) {
  std::unique_ptr<XDesktop> own;
  // A desktop without a window manager is made for this one test. It is declared before the
  // windows and the mirror, so it goes away after them.
  if (!GetParam().window_manager) own = std::make_unique<XDesktop>(XDesktopOptions{.window_manager = false});
  const XDesktop& desktop = own ? *own : shared_desktop();
  TestWindow lower(desktop, {"--title", "lower", "--geometry", "120x80+10+10"});
  TestWindow upper(desktop, {"--title", "upper", "--geometry", "120x80+60+40"});
  LinuxWindows windows(desktop.display());

  EXPECT_TRUE(wait_for_list(windows, WindowListOption::All, [&](const auto& list) {
    const int l = position_of(list, lower.number()), u = position_of(list, upper.number());
    // A smaller position is nearer the front. Both must be found first: with upper absent (-1) and
    // lower at 0, the comparison -1 < 0 alone would pass.
    return l >= 0 && u >= 0 && u < l;
  })) << "the window mapped last is not in front";
  // Turns the order round, so the second wait cannot be met by the state the first one accepted.
  lower.command("raise");
  EXPECT_TRUE(wait_for_list(windows, WindowListOption::All, [&](const auto& list) {
    const int l = position_of(list, lower.number()), u = position_of(list, upper.number());
    return l >= 0 && u >= 0 && l < u;
  })) << "the raised window did not come in front";
}

INSTANTIATE_TEST_SUITE_P(X11, WindowOrder,
                         ::testing::Values(OrderCase{"WindowManager", true},
                                           OrderCase{"NoWindowManager", false}),
                         [](const auto& info) { return std::string(info.param.label); });

struct TitleCase {
  const char* label;
  std::string bytes;
  bool wm_name_only;
};

class WindowTitle : public ::testing::TestWithParam<TitleCase> {};

// The title must come through byte for byte, with no conversion or repair. The status is asserted
// first, because the value means something only when the read was Ok.
TEST_P(WindowTitle, ArrivesAsTheRawBytes) {
  std::vector<std::string> args{"--title", GetParam().bytes};
  if (GetParam().wm_name_only) args.push_back("--wm-name-only");
  TestWindow window(shared_desktop(), args);
  LinuxWindows windows(shared_desktop().display());
  const auto w = wait_for_window(windows, WindowListOption::All, has_number(window.number()));
  ASSERT_TRUE(w);
  ASSERT_EQ(w->name.status, ReadStatus::Ok);
  EXPECT_EQ(w->name.value, GetParam().bytes);
}

// The bytes ff and fe never occur in UTF-8, and the trailing c3 starts a sequence that is not
// finished. The Latin-1 case expects the single byte e9, not its UTF-8 form c3 a9. When adding a
// title, mind that a hex escape swallows any hex digit that follows it, so an "a" to "f" right
// after one needs a split literal.
INSTANTIATE_TEST_SUITE_P(
    X11, WindowTitle,
    ::testing::Values(TitleCase{"Utf8", "R\xc3\xa9union \xe2\x80\x94 \xc3\xa9quipe", false},
                      TitleCase{"InvalidUtf8", "Meeting \xff\xfe\xc3", false},
                      TitleCase{"WmNameOnlyLatin1", "caf\xe9", true}),
    [](const auto& info) { return std::string(info.param.label); });

// Shows that reading the list does not need the X server. The new title has to reach the mirror
// before the server is grabbed, because a grabbed server handles no requests of other clients.
TEST(X11Windows, TitleChangeIsReadFromMemory) {
  TestWindow window(shared_desktop(), {"--title", "before"});
  LinuxWindows windows(shared_desktop().display());
  ASSERT_TRUE(wait_for_window(windows, WindowListOption::All, has_number(window.number())));
  window.command("title after the change");
  // The command word is "title", so the window's name becomes the rest of the line, "after the
  // change".
  ASSERT_TRUE(wait_for_window(windows, WindowListOption::All, [&](const RawWindow& w) {
    return has_number(window.number())(w) && w.name.value == "after the change";
  }));

  // With the server grabbed by another client, a read that asked the server
  // would hang; one from the mirror answers.
  xcb_connection_t* grabber = xcb_connect(shared_desktop().display().c_str(), nullptr);
  ASSERT_EQ(xcb_connection_has_error(grabber), 0);
  xcb_grab_server(grabber);
  // The server handles one client's requests in order, so this reply proves that the grab is in
  // force. Without the round trip the read could run before it. The reply is allocated by xcb and
  // is freed here unread.
  std::free(xcb_get_input_focus_reply(grabber, xcb_get_input_focus(grabber), nullptr));
  // Runs on a thread of its own, so that a read that hangs can be timed out instead of stopping
  // the test.
  auto read = std::async(std::launch::async, [&] { return windows.copy_window_list(WindowListOption::All); });
  const bool answered = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  // The grab is released before any assert. A failing assert returns from the test, and the
  // destructor of a future from std::async waits for its thread, which could hang for good if the
  // server were still grabbed.
  xcb_ungrab_server(grabber);
  // xcb only queues the ungrab, and the flush sends it.
  xcb_flush(grabber);
  xcb_disconnect(grabber);
  ASSERT_TRUE(answered) << "the read waited for the X server";
  const auto list = read.get();
  ASSERT_TRUE(list);
  const int at = position_of(*list, window.number());
  ASSERT_GE(at, 0);
  EXPECT_EQ((*list)[static_cast<std::size_t>(at)].name.value, "after the change");
}

struct OwnerCase {
  const char* label;
  const char* program_name;  // a copy under this name; null: the test program
  const char* wm_class;      // null: none
  std::string owner;         // empty: the test program's name
};

// Each case sets the process name, the window class or neither, to show which of them decides the
// owner's name.
class WindowOwner : public ::testing::TestWithParam<OwnerCase> {};

// The owner name is expected to be the application's display name where one is known, otherwise
// the class, and without a class the name of the executable.
TEST_P(WindowOwner, NamedThroughTheIdentityTable) {
  std::string program;
  if (GetParam().program_name) {
    program = shared_desktop().directory() + "/" + GetParam().program_name;
    // A process takes its executable name from the file it was started from, so the test program
    // is copied under the wanted name. Overwriting lets the test run again in the same directory.
    std::filesystem::copy_file(TestWindow::program_path(), program,
                               std::filesystem::copy_options::overwrite_existing);
  }
  std::vector<std::string> args;
  if (GetParam().wm_class) args = {"--class", GetParam().wm_class};
  TestWindow window(shared_desktop(), args, program);
  LinuxWindows windows(shared_desktop().display());
  const auto w = wait_for_window(windows, WindowListOption::All, has_number(window.number()));
  ASSERT_TRUE(w);
  ASSERT_EQ(w->owner_name.status, ReadStatus::Ok);
  // An empty owner stands for the file name of the test program, which is worked out here so that
  // the case table need not repeat it.
  const std::string expected = GetParam().owner.empty()
                                   ? std::filesystem::path(TestWindow::program_path()).filename().string()
                                   : GetParam().owner;
  EXPECT_EQ(w->owner_name.value, expected);
}

// The wm_class strings hold instance and class, parted by a comma. Zoom is found with the class
// written "zoom" or "Zoom", and by class alone when the process has another name. In the Chromium
// case the instance carries a profile path, and the class still gives the name. "Mytool" is
// expected back unchanged, from the class and not from the instance "mytool".
INSTANTIATE_TEST_SUITE_P(
    X11, WindowOwner,
    ::testing::Values(OwnerCase{"ZoomByProcessAndClass", "zoom", "zoom,zoom", "zoom.us"},
                      OwnerCase{"ZoomByClassAlone", nullptr, "zoom,Zoom", "zoom.us"},
                      OwnerCase{"ChromiumProfileInTheInstance", nullptr,
                                "chromium (/tmp/some profile),Chromium", "Google Chrome"},
                      OwnerCase{"UnknownClassAsItIs", nullptr, "mytool,Mytool", "Mytool"},
                      OwnerCase{"NoClassTheExecutable", nullptr, nullptr, ""}),
    [](const auto& info) { return std::string(info.param.label); });

struct PidCase {
  const char* label;
  const char* net_wm_pid;  // null: not set
};

class WindowPid : public ::testing::TestWithParam<PidCase> {};

// The expected value is the process id of the child that the test started, whatever the window
// claims in its property. With "1" the property names a different process, so a reader that
// believed it would fail.
TEST_P(WindowPid, IsTheOwningProcess) {
  std::vector<std::string> args;
  if (GetParam().net_wm_pid) args = {"--net-wm-pid", GetParam().net_wm_pid};
  TestWindow window(shared_desktop(), args);
  LinuxWindows windows(shared_desktop().display());
  const auto w = wait_for_window(windows, WindowListOption::All, has_number(window.number()));
  ASSERT_TRUE(w);
  ASSERT_EQ(w->owner_pid.status, ReadStatus::Ok);
  EXPECT_EQ(w->owner_pid.value, window.pid());
}

INSTANTIATE_TEST_SUITE_P(X11, WindowPid,
                         ::testing::Values(PidCase{"NetWmPidSet", "self"},
                                           PidCase{"NoNetWmPid", nullptr},
                                           PidCase{"NetWmPidWrong", "1"}),
                         [](const auto& info) { return std::string(info.param.label); });

// The position is compared with what xwininfo reports, because the window manager may place the
// window elsewhere than asked. The size is compared with the 300x200 requested, which a frame
// counted in would exceed.
TEST(X11Windows, BoundsAreTheClientAreaWithoutTheFrame) {
  TestWindow window(shared_desktop(), {"--geometry", "300x200+100+150"});
  LinuxWindows windows(shared_desktop().display());
  const auto w = wait_for_window(windows, WindowListOption::OnScreenOnly, has_number(window.number()));
  ASSERT_TRUE(w);
  // All four fields are asserted together, as the checks below read their values without looking
  // at the status again.
  ASSERT_TRUE(w->x.is_ok() && w->y.is_ok() && w->width.is_ok() && w->height.is_ok());
  const XDesktop& d = shared_desktop();
  EXPECT_EQ(w->x.value, xwininfo_field(d, window.number(), "Absolute upper-left X"));
  EXPECT_EQ(w->y.value, xwininfo_field(d, window.number(), "Absolute upper-left Y"));
  EXPECT_EQ(w->width.value, 300);
  EXPECT_EQ(w->height.value, 200);
  // openbox draws a title bar above the client: the bounds start below it.
  const std::string extents =
      d.run({"xprop", "-id", std::to_string(window.number()), "_NET_FRAME_EXTENTS"});
  int left = 0, right = 0, top = 0, bottom = 0;
  // The numbers follow the equals sign in the order left, right, top, bottom. If xprop reports no
  // such property and prints no equals sign, find gives npos, and npos + 1 wraps to 0. The scan
  // then starts at the beginning of the text, reads no number, and the failure shows what xprop
  // said.
  ASSERT_EQ(std::sscanf(extents.c_str() + extents.find('=') + 1, "%d, %d, %d, %d", &left, &right,
                        &top, &bottom), 4) << extents;
  EXPECT_GT(top, 0);
  // A frame whose top edge is at y 0 or lower puts the client at least the title bar's height down
  // the screen.
  EXPECT_GE(w->y.value, top);
}

// Nothing moves or frames the window here, so the geometry asked for can be compared directly:
// "300x200+100+150" is width 300, height 200, x 100 and y 150.
TEST(X11Windows, BoundsWithoutAWindowManagerAreWhereTheWindowIs) {
  XDesktop desktop(XDesktopOptions{.window_manager = false});
  TestWindow window(desktop, {"--geometry", "300x200+100+150"});
  LinuxWindows windows(desktop.display());
  const auto w = wait_for_window(windows, WindowListOption::OnScreenOnly, has_number(window.number()));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->x.value, 100);
  EXPECT_EQ(w->y.value, 150);
  EXPECT_EQ(w->width.value, 300);
  EXPECT_EQ(w->height.value, 200);
}

struct LayerCase {
  const char* label;
  std::vector<std::string> args;
  bool application;
};

class WindowLayer : public ::testing::TestWithParam<LayerCase> {};

// Only zero against nonzero is checked, so the exact layer of docks and menus may change without
// breaking this test.
TEST_P(WindowLayer, ZeroOnlyForApplicationWindows) {
  TestWindow window(shared_desktop(), GetParam().args);
  LinuxWindows windows(shared_desktop().display());
  const auto w = wait_for_window(windows, WindowListOption::All, has_number(window.number()));
  ASSERT_TRUE(w);
  ASSERT_EQ(w->layer.status, ReadStatus::Ok);
  if (GetParam().application) {
    EXPECT_EQ(w->layer.value, 0);
  } else {
    EXPECT_NE(w->layer.value, 0);
  }
}

// The last case sets no window type, so override-redirect alone has to keep it out of layer 0. The
// dock case is the reverse, with a type and no override-redirect.
INSTANTIATE_TEST_SUITE_P(
    X11, WindowLayer,
    ::testing::Values(LayerCase{"Normal", {"--type", "normal"}, true},
                      LayerCase{"Dock", {"--type", "dock", "--geometry", "400x30+0+0"}, false},
                      LayerCase{"OverrideRedirectMenu", {"--type", "menu", "--override"}, false},
                      LayerCase{"OverrideRedirectUntyped", {"--override", "--type", "none"}, false}),
    [](const auto& info) { return std::string(info.param.label); });

// The change is a function because some cases send the window a command, while another goes
// through the window manager with an outside tool.
struct OnScreenCase {
  const char* label;
  bool window_manager;
  std::function<void(const XDesktop&, TestWindow&)> change;
};

class WindowOnScreen : public ::testing::TestWithParam<OnScreenCase> {};

// Two windows are opened and only one is changed, which tells a window that left the list from a
// list that came back empty.
TEST_P(WindowOnScreen, LeavesTheOnScreenList) {
  std::unique_ptr<XDesktop> own;
  if (!GetParam().window_manager) own = std::make_unique<XDesktop>(XDesktopOptions{.window_manager = false});
  const XDesktop& desktop = own ? *own : shared_desktop();
  TestWindow window(desktop, {"--title", "watched"});
  TestWindow other(desktop, {"--title", "stays"});
  LinuxWindows windows(desktop.display());
  // The window must be seen on screen first. Otherwise its absence later could merely mean that
  // the mirror had not noticed it yet.
  ASSERT_TRUE(wait_for_window(windows, WindowListOption::OnScreenOnly, has_number(window.number())))
      << "a mapped window is not on screen";
  GetParam().change(desktop, window);
  EXPECT_TRUE(wait_for_list(windows, WindowListOption::OnScreenOnly, [&](const auto& list) {
    // Both conditions must hold in the same reading of the list.
    return position_of(list, window.number()) < 0 && position_of(list, other.number()) >= 0;
  }));
}

// Unmapping is tried with and without a window manager. Minimising and moving to another desktop
// are requests that a window manager carries out, so those cases need one.
INSTANTIATE_TEST_SUITE_P(
    X11, WindowOnScreen,
    ::testing::Values(
        OnScreenCase{"Unmapped", true, [](const XDesktop&, TestWindow& w) { w.command("unmap"); }},
        OnScreenCase{"UnmappedNoWindowManager", false,
                     [](const XDesktop&, TestWindow& w) { w.command("unmap"); }},
        OnScreenCase{"Minimised", true, [](const XDesktop&, TestWindow& w) { w.command("iconify"); }},
        OnScreenCase{"OnAnotherDesktop", true,
                     [](const XDesktop& d, TestWindow& w) {
                       // With -i, wmctrl takes the window by its number instead of its title.
                       // Desktops count from 0, so 1 is the second one.
                       d.run({"wmctrl", "-i", "-r", std::to_string(w.number()), "-t", "1"});
                     }}),
    [](const auto& info) { return std::string(info.param.label); });

// Complements the test above: minimising takes a window off the on-screen list but must not drop
// it from the whole list.
TEST(X11Windows, AMinimisedWindowStaysInTheWholeList) {
  TestWindow window(shared_desktop(), {"--title", "minimised"});
  LinuxWindows windows(shared_desktop().display());
  ASSERT_TRUE(wait_for_window(windows, WindowListOption::OnScreenOnly, has_number(window.number())));
  window.command("iconify");
  ASSERT_TRUE(wait_for_list(windows, WindowListOption::OnScreenOnly, [&](const auto& list) {
    return position_of(list, window.number()) < 0;
  }));
  // One read is enough, since the wait above has shown that the mirror already knows of the
  // change. Polling here could accept a window that was missing for a while.
  const auto all = windows.copy_window_list(WindowListOption::All);
  ASSERT_TRUE(all);
  EXPECT_GE(position_of(*all, window.number()), 0);
}

}  // namespace
}  // namespace dirudo::testing
