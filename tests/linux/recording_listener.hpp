// A Listener on the real desktop as a user runs it: every meeting recorded
// into a temporary directory of its own, every event logged; and the
// beginning that every Google Meet call shows.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/recorder.hpp"
#include "fixture_files.hpp"
#include "helpers/event_log.hpp"
#include "platform/linux/linux_platform.hpp"

namespace dirudo::testing {

struct RecordingListener {
  RecordingListener() {
    listener->set_output_dir(output.path());
    listener->auto_record();
    // The handler owns the log too: a stopped listener's threads may still
    // deliver after a failed test has dropped this.
    listener->on([kept = shared_log](const Event& e) { kept->add(e); });
  }

  TempDirectory output{"recordings"};
  std::shared_ptr<EventLog> shared_log = std::make_shared<EventLog>();
  EventLog& log = *shared_log;
  // Kept to ask it what a failed test needs to know.
  std::shared_ptr<platform::Platform> platform = platform::linux_backend::make_linux_platform();
  std::shared_ptr<Listener> listener = Listener::create(platform);
};

// The call detected as "Google Meet" with the browser's PID, then titled
// after its page; `detected` is where its MeetingDetected stands in the log.
// Under ASSERT_NO_FATAL_FAILURE.
inline void expect_meet_detected_and_titled(const EventLog& log, pid_t browser,
                                            std::string_view page_title,
                                            std::chrono::milliseconds limit, std::size_t& detected) {
  const auto found = log.wait_for(EventKind::MeetingDetected, limit);
  ASSERT_TRUE(found) << log.describe();
  detected = *found;
  EXPECT_EQ(log.events()[detected].app, "Google Meet");
  EXPECT_EQ(log.events()[detected].pid, static_cast<std::uint32_t>(browser));

  const auto updated = log.wait_for(EventKind::MeetingUpdated, limit, detected);
  ASSERT_TRUE(updated) << log.describe();
  EXPECT_EQ(log.events()[*updated].app, "Google Meet");
  EXPECT_NE(log.events()[*updated].title.find(page_title), std::string::npos)
      << log.events()[*updated].title;
}

}  // namespace dirudo::testing
