#include "platform/linux/accessibility/atspi_extents_askers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace dirudo::platform::linux_backend {
namespace {

using namespace std::chrono_literals;
using Clock = ExtentsAskers::Clock;

struct Named final : AxElement {
  explicit Named(std::string n) : name(std::move(n)) {}
  std::string name;
};

std::set<std::string> names(const std::vector<AxElementRef>& elements) {
  std::set<std::string> out;
  for (const auto& e : elements) out.insert(static_cast<const Named&>(*e).name);
  return out;
}

ExtentsAskers::Asked asked(const std::string& key, const std::string& app, bool window_relative,
                           Clock::time_point at) {
  return {std::make_shared<Named>(key), key, app, window_relative, at};
}

TEST(ExtentsAskers, CompanionsAreTheSameAppsWantedElementsAskedForLately) {
  const Clock::time_point t0 = Clock::now();
  ExtentsAskers askers;
  askers.note(asked("ann", ":1.5", false, t0));
  askers.note(asked("bob", ":1.5", false, t0 + 10ms));
  askers.note(asked("cleo", ":1.5", false, t0 + 20ms));
  askers.note(asked("dora", ":1.5", true, t0 + 20ms));    // the surface's coordinates
  askers.note(asked("eve", ":1.9", false, t0 + 20ms));    // another app
  const auto all = [](const std::string&) { return true; };

  EXPECT_EQ(names(askers.companions(":1.5", false, "ann", t0 + 30ms, all)),
            (std::set<std::string>{"bob", "cleo"}));
  EXPECT_EQ(names(askers.companions(":1.5", false, "ann", t0 + 30ms,
                                    [](const std::string& key) { return key != "bob"; })),
            (std::set<std::string>{"cleo"}));
  EXPECT_EQ(names(askers.companions(":1.5", true, "ann", t0 + 30ms, all)),
            (std::set<std::string>{"dora"}));

  // Asked again, bob stays; the others are forgotten past a second.
  askers.note(asked("bob", ":1.5", false, t0 + 900ms));
  const auto later = t0 + 20ms + ExtentsAskers::kForgetAfter + 10ms;
  EXPECT_EQ(names(askers.companions(":1.5", false, "", later, all)), (std::set<std::string>{"bob"}));
  EXPECT_EQ(askers.size(), 1u);
}

TEST(ExtentsAskers, AtMostSoManyCompanionsTheLatestFirst) {
  const Clock::time_point t0 = Clock::now();
  ExtentsAskers askers;
  const std::size_t count = ExtentsAskers::kMostCompanions + 5;
  for (std::size_t i = 0; i < count; ++i) {
    askers.note(asked("e" + std::to_string(i), ":1.5", false, t0 + std::chrono::milliseconds(i)));
  }
  const auto found = askers.companions(":1.5", false, "", t0 + 100ms,
                                       [](const std::string&) { return true; });
  ASSERT_EQ(found.size(), ExtentsAskers::kMostCompanions);
  EXPECT_EQ(static_cast<const Named&>(*found.front()).name, "e" + std::to_string(count - 1));
  EXPECT_EQ(names(found).count("e0"), 0u);
}

}  // namespace
}  // namespace dirudo::platform::linux_backend
