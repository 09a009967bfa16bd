/*
 * Checks how screen recording and microphone permissions become events, by running a listener over
 * a simulated platform and comparing its whole event log. The first test covers the plain mapping
 * from a raw microphone answer to a state. The others build a scenario from a screen flag and a
 * microphone answer, attach the log's handler, make one call on the listener and then compare.
 * Starting and requesting report both permissions, while recording reports just a permission that
 * blocks it or that it had to ask for. Whole vectors are compared, so the order of events and the
 * absence of extra ones matter too.
 */
#include "core/permissions.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "helpers/event_log.hpp"
#include "helpers/sim_listener.hpp"

namespace dirudo {
namespace {

using platform::sim::MicrophoneRequestAnswer;
using testing::EventLog;
using testing::make_listener;
using testing::permissions_scenario;

// The expected errors are spelled out here, so a change of wording in the listener needs the same
// change in these two constants.
constexpr const char* kScreenError =
    "Screen Recording access required — call request_permissions() to open System Settings, "
    "grant access, then restart the listener";
constexpr const char* kMicError =
    "Microphone access denied — grant permission in System Settings > Privacy > Microphone";

TEST(Permissions, MicrophoneAnswerMapping) {
  // 1 and 2 both mean Denied. An answer outside 0 to 3, such as 7 or the largest 64-bit value,
  // falls back to NotRequested and so can't pass for a grant.
  const std::pair<std::optional<std::uint64_t>, PermissionState> table[] = {
      {0, PermissionState::NotRequested},
      {1, PermissionState::Denied},
      {2, PermissionState::Denied},
      {3, PermissionState::Granted},
      {7, PermissionState::NotRequested},
      {0xffffffffffffffffull, PermissionState::NotRequested},
      {std::nullopt, PermissionState::NotRequested},  // the service cannot be reached
  };
  for (const auto& [answer, state] : table) {
    EXPECT_EQ(microphone_state_from_answer(answer), state) << (answer ? *answer : 999);
  }
}

struct ReportCase {
  bool screen;
  std::optional<std::uint64_t> mic;
  std::vector<Event> expected;
};

TEST(Permissions, StartReportsBothPermissionsBeforeItReturns) {
  const auto status = Event::permission_status;
  // The screen permission alone decides whether permissions_granted follows: {true, 1} expects it
  // although the microphone is denied, and {false, 3} does not although the microphone is granted.
  const ReportCase cases[] = {
      {true, 3,
       {status(Permission::ScreenCapture, PermissionState::Granted),
        status(Permission::Microphone, PermissionState::Granted), Event::permissions_granted()}},
      {false, 3,
       {status(Permission::ScreenCapture, PermissionState::Denied),
        status(Permission::Microphone, PermissionState::Granted)}},
      {true, 0,
       {status(Permission::ScreenCapture, PermissionState::Granted),
        status(Permission::Microphone, PermissionState::NotRequested), Event::permissions_granted()}},
      {true, 1,
       {status(Permission::ScreenCapture, PermissionState::Granted),
        status(Permission::Microphone, PermissionState::Denied), Event::permissions_granted()}},
      {false, std::nullopt,
       {status(Permission::ScreenCapture, PermissionState::Denied),
        status(Permission::Microphone, PermissionState::NotRequested)}},
  };
  for (const auto& c : cases) {
    auto listener = make_listener(permissions_scenario(c.screen, c.mic));
    EventLog log;
    // The handler has to be attached before start, because the report is expected in the log as
    // soon as start returns; nothing here waits for it.
    listener->on(log.handler());
    ASSERT_EQ(listener->start(), std::nullopt) << "denied permissions do not stop start";
    EXPECT_EQ(log.events(), c.expected) << "screen " << c.screen;
    listener->stop();
  }
}

TEST(Permissions, RequestPermissionsDeliversTheSameReport) {
  // The listener is not started in this test, so the report must come from request_permissions
  // itself.
  auto listener = make_listener(permissions_scenario(false, 2));
  EventLog log;
  listener->on(log.handler());
  listener->request_permissions();
  EXPECT_EQ(log.events(),
            (std::vector<Event>{Event::permission_status(Permission::ScreenCapture, PermissionState::Denied),
                                Event::permission_status(Permission::Microphone, PermissionState::Denied)}));
}

struct GateCase {
  const char* what;
  bool screen;
  std::optional<std::uint64_t> mic;
  MicrophoneRequestAnswer request;
  std::vector<Event> expected;
};

TEST(Permissions, RecordGatesRunEvenWithoutAMeeting) {
  const auto status = Event::permission_status;
  // The screen gate comes first and ends the attempt without a microphone status. The request
  // answer matters just for microphone answer 0: the last row carries a refusal, yet expects no
  // events because answer 3 needs no question.
  const GateCase cases[] = {
      {"no screen recording", false, 3, MicrophoneRequestAnswer::Granted,
       {status(Permission::ScreenCapture, PermissionState::Denied), Event::error(kScreenError)}},
      {"microphone denied", true, 2, MicrophoneRequestAnswer::Granted,
       {status(Permission::Microphone, PermissionState::Denied), Event::error(kMicError)}},
      {"microphone restricted", true, 1, MicrophoneRequestAnswer::Granted,
       {status(Permission::Microphone, PermissionState::Denied), Event::error(kMicError)}},
      {"asked and granted", true, 0, MicrophoneRequestAnswer::Granted,
       {status(Permission::Microphone, PermissionState::Granted)}},
      {"asked and refused", true, 0, MicrophoneRequestAnswer::Denied,
       {status(Permission::Microphone, PermissionState::Denied), Event::error(kMicError)}},
      {"cannot be asked", true, 0, MicrophoneRequestAnswer::Unavailable,
       {status(Permission::Microphone, PermissionState::NotRequested), Event::error(kMicError)}},
      {"all granted", true, 3, MicrophoneRequestAnswer::Denied, {}},
  };
  for (const auto& c : cases) {
    auto listener = make_listener(permissions_scenario(c.screen, c.mic, c.request));
    EventLog log;
    listener->on(log.handler());
    listener->record();
    EXPECT_EQ(log.events(), c.expected) << c.what;
  }
}

TEST(Permissions, AGrantedRequestIsRemembered) {
  // Answer 0 makes the first record ask, and the grant is reported once. Clearing the log drops
  // that status, so a second question would show up as a new event.
  auto listener = make_listener(permissions_scenario(true, 0, MicrophoneRequestAnswer::Granted));
  EventLog log;
  listener->on(log.handler());
  listener->record();
  log.clear();
  listener->record();
  EXPECT_TRUE(log.events().empty()) << "the second record is not asked again";
}

}  // namespace
}  // namespace dirudo
