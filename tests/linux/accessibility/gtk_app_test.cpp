// The accessibility service against a GTK app whose tree is known: which
// app belongs to a process, what each read gives, and the participant scan
// of the system run over it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

#include "accessibility_desktop.hpp"
#include "speakers/participants.hpp"

namespace dirudo::testing {
namespace {

using platform::AxElementRef;
using platform::Field;
using platform::ReadStatus;
using speakers::Participant;

class GtkAppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app_ = new ParticipantsApp();
    root_ = new AxElementRef(wait_for_application(app_->pid(), std::chrono::seconds(20)));
  }
  static void TearDownTestSuite() {
    delete root_;
    delete app_;
  }
  void SetUp() override {
    ASSERT_TRUE(*root_) << "the GTK app never showed on the accessibility bus: "
                        << linux_accessibility().unavailable_reason();
  }

  static ParticipantsApp* app_;
  static AxElementRef* root_;
};
ParticipantsApp* GtkAppTest::app_ = nullptr;
AxElementRef* GtkAppTest::root_ = nullptr;

TEST_F(GtkAppTest, TheApplicationElementIsThatOfTheProcess) {
  platform::Accessibility& ax = linux_accessibility();
  const Field<std::string> role = ax.copy_string_attribute(*root_, "AXRole");
  EXPECT_EQ(role.status, ReadStatus::Ok);
  EXPECT_EQ(role.value, "AXApplication");
  EXPECT_EQ(ax.copy_string_attribute(*root_, "AXTitle").value, "participants_app.py");
  // This process and a process that does not exist have no element.
  EXPECT_EQ(ax.application_element(getpid()), nullptr);
  EXPECT_EQ(ax.application_element(0x3ffffff0), nullptr);
  EXPECT_EQ(ax.application_element(0), nullptr);
}

TEST_F(GtkAppTest, ReadsTellMissingFromUnreadable) {
  platform::Accessibility& ax = linux_accessibility();
  struct Case {
    const char* title;
    const char* attribute;
    ReadStatus status;
    const char* value;
  };
  const Case cases[] = {
      {"Bob Stone, speaking", "AXRole", ReadStatus::Ok, "AXStaticText"},
      {"Bob Stone, speaking", "AXValue", ReadStatus::Ok, "Bob Stone, speaking"},
      {"Ann Lee, muted, Context menu", "AXRole", ReadStatus::Ok, "AXMenuItem"},
      {"Ann Lee, muted, Context menu", "AXDescription", ReadStatus::Missing, ""},
      {"Ann Lee, muted, Context menu", "AXValue", ReadStatus::Missing, ""},
      {"Ann Lee, muted, Context menu", "AXNoSuchAttribute", ReadStatus::Missing, ""},
      // A slider's value is a number, not a text.
      {"Volume", "AXRole", ReadStatus::Ok, "AXSlider"},
      {"Volume", "AXValue", ReadStatus::Unreadable, ""},
      {"Mute", "AXRole", ReadStatus::Ok, "AXButton"},
      {"Mute", "AXValue", ReadStatus::Missing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.title) + " " + c.attribute);
    const AxElementRef element = find_by_title(ax, *root_, c.title);
    ASSERT_TRUE(element);
    const Field<std::string> read = ax.copy_string_attribute(element, c.attribute);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.value, c.value);
  }
}

TEST_F(GtkAppTest, PositionsAndSizesAreInScreenCoordinates) {
  platform::Accessibility& ax = linux_accessibility();
  const AxElementRef tile = find_by_title(ax, *root_, "Ann Lee, muted, Context menu");
  ASSERT_TRUE(tile);
  const Rect expected = app_->tiles().at("ann");
  // The window was placed away from the origin, so window-relative
  // coordinates would differ.
  ASSERT_GT(expected.x, 100);
  const auto position = ax.copy_position(tile);
  const auto size = ax.copy_size(tile);
  ASSERT_TRUE(position && size);
  EXPECT_EQ(position->x, expected.x);
  EXPECT_EQ(position->y, expected.y);
  EXPECT_EQ(size->width, expected.width);
  EXPECT_EQ(size->height, expected.height);
}

TEST_F(GtkAppTest, TheParticipantScanReadsTheTiles) {
  const std::vector<Participant> found = speakers::scan_participants(linux_platform(), app_->pid());
  const auto& t = app_->tiles();
  auto at = [&](const char* name, const char* tile) {
    const Rect& r = t.at(tile);
    return Participant{name, r.x, r.y, r.width, r.height};
  };
  // Ann by her label, Bob by the text inside his tile (exactly as shown),
  // Cleo by her description; the 8x8 tile is too small.
  EXPECT_EQ(found, (std::vector<Participant>{at("Ann Lee", "ann"), at("Bob Stone, speaking", "bob"),
                                             at("Cleo Park", "cleo")}));
}

TEST_F(GtkAppTest, ElementsOfAnotherBackendReadAsFailures) {
  struct Foreign final : platform::AxElement {};
  const AxElementRef foreign = std::make_shared<Foreign>();
  platform::Accessibility& ax = linux_accessibility();
  EXPECT_EQ(ax.copy_string_attribute(foreign, "AXRole").status, ReadStatus::Unreadable);
  EXPECT_TRUE(ax.copy_children(foreign).empty());
  EXPECT_FALSE(ax.copy_position(foreign));
  EXPECT_FALSE(ax.copy_size(foreign));
}

}  // namespace
}  // namespace dirudo::testing
