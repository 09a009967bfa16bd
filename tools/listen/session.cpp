#include "session.hpp"

#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <stdexcept>
#include <system_error>
#include <variant>

#include "console.hpp"
#include "core/recorder.hpp"
#include "event_lines.hpp"
#include "platform/select.hpp"
#include "session_state.hpp"
#include "status_line.hpp"
#include "wakeup.hpp"
#if DIRUDO_HAVE_LINUX_BACKEND
#include "launchers/accessibility_notice.hpp"
#endif

namespace dirudo::listen {

namespace {

// How often a shown status line is redrawn; otherwise the loop wakes for
// events and signals, and, while files are being written, now and then to
// look at the writers (a writer may finish after its last event).
constexpr auto kStatusTick = std::chrono::milliseconds(200);
constexpr auto kWritersTick = std::chrono::milliseconds(1000);

std::string program_message(const std::string& text) { return "dirudo-listen: " + text; }

void say(const std::string& text) { std::fprintf(stderr, "%s\n", program_message(text).c_str()); }

std::size_t terminal_columns() {
  winsize size{};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

// Everything the handler touches lives as long as the last delivery does,
// which may come from a library thread after this run has returned.
struct Shared {
  explicit Shared(bool status_allowed)
      : console(stdout, stderr, status_allowed), status_allowed(status_allowed) {}
  Console console;
  SessionState state;
  Wakeup wakeup;
  const bool status_allowed;
  // The apps already told that they show no participants, or that their
  // speakers are not judged: once each.
  std::mutex told_mutex;
  std::set<std::string> told_participants;
  std::set<std::string> told_speakers;
};

// Whether `app` is told `told` for the first time.
bool first_telling(Shared& shared, std::set<std::string>& told, const std::string& app) {
  const std::lock_guard lock(shared.told_mutex);
  return told.insert(app).second;
}

// On the real desktop, a detected app started without what it needs to show
// its participants is named once, with the fix; so is an app whose speakers
// this desktop gives no images to judge.
void tell_what_is_hidden(Shared& shared, platform::Platform& platform, const Event& event) {
#if DIRUDO_HAVE_LINUX_BACKEND
  if (event.kind != EventKind::MeetingDetected || platform.backend_name() != std::string_view("linux")) {
    return;
  }
  if (const auto notice = missing_accessibility_notice(static_cast<pid_t>(event.pid));
      notice && first_telling(shared, shared.told_participants, event.app)) {
    shared.console.notice(program_message(*notice));
  }
  if (const std::string reason = platform.speakers_unjudged_reason(static_cast<std::int32_t>(event.pid));
      !reason.empty() && first_telling(shared, shared.told_speakers, event.app)) {
    shared.console.notice(program_message(event.app + ": no speaker is judged: " + reason));
  }
#else
  (void)shared, (void)platform, (void)event;
#endif
}

// Nothing to redraw and no writer to look at: the loop sleeps until an
// event or a signal, so that an idle listener costs no wake-ups of its own.
std::optional<std::chrono::milliseconds> next_tick(const Shared& shared, std::uint32_t writers_running) {
  if (shared.status_allowed && shared.state.capturing()) return kStatusTick;
  if (writers_running > 0) return kWritersTick;
  return std::nullopt;
}

std::variant<std::shared_ptr<platform::Platform>, std::string> choose_platform(
    const Options& options) {
  if (options.scenario) return platform::make_platform("sim", options.scenario->string());
  return platform::platform_from_environment();
}

std::optional<std::string> prepare_output_dir(const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::create_directories(dir, error);
  if (!error && !std::filesystem::is_directory(dir, error)) {
    error = std::make_error_code(std::errc::not_a_directory);
  }
  if (!error) return std::nullopt;
  return "cannot create output directory \"" + dir.string() + "\": " + error.message();
}

void show_status(Shared& shared, Listener& listener) {
  const auto meter = listener.recording_meter();
  const auto others = meter->take_others_peak();
  const auto self = meter->take_self_peak();
  const auto recording = shared.state.capturing();
  if (!recording) {
    shared.console.clear_status();
    return;
  }
  const auto elapsed = listener.platform().clock().now() - recording->started_at;
  shared.console.status(status_line(recording->app, elapsed, others, self), terminal_columns());
}

// What the desktop cannot see, for the first line: a listener that never
// reports a meeting then says why.
std::string blind_spots(platform::Platform& platform) {
  std::string text;
  for (const std::string& missing : platform.missing_services()) {
    text += (text.empty() ? ", which cannot see [" : " [") + missing + "]";
  }
  return text;
}

}  // namespace

int run_session(const Options& options) {
  if (options.output_dir) {
    if (auto refused = prepare_output_dir(*options.output_dir)) {
      say(*refused);
      return kExitFailed;
    }
  }
  auto chosen = choose_platform(options);
  if (auto* refused = std::get_if<std::string>(&chosen)) {
    say(*refused);
    return kExitFailed;
  }
  auto platform = std::get<std::shared_ptr<platform::Platform>>(std::move(chosen));

  auto listener = Listener::create(platform);
  if (options.output_dir) listener->set_output_dir(*options.output_dir);
  if (options.sample_rate) listener->set_sample_rate(*options.sample_rate);
  if (options.auto_record) listener->auto_record();
  if (options.ask_to_share) platform->permissions().request_screen_recording();

  std::shared_ptr<Shared> shared;
  try {
    shared = std::make_shared<Shared>(isatty(STDERR_FILENO) == 1);
  } catch (const std::runtime_error& e) {
    say(e.what());
    return kExitFailed;
  }
  listener->on([shared, json = options.json, platform](const Event& event) {
    shared->state.observe(event, platform->clock().now());
    shared->console.event([&] {
      const auto at = std::chrono::system_clock::now();
      return json ? json_line(event, at) : readable_line(event, at);
    });
    tell_what_is_hidden(*shared, *platform, event);
    shared->wakeup.nudge();
  });

  shared->console.notice(program_message(
      std::string("listening on the ") + platform->backend_name() + " desktop" +
      (options.scenario ? " (scenario " + options.scenario->string() + ")" : std::string()) +
      blind_spots(*platform) + "; recordings go to " + listener->config().output_dir.string() +
      "; Ctrl-C stops"));
  if (auto refused = listener->start()) {
    shared->console.notice(program_message("cannot start: " + refused->text()));
    return kExitFailed;
  }

  const auto& meter = listener->recording_meter();
  // Read once per turn: the exit test and the next sleep see the same
  // count, so a writer that ends after the test is looked at again.
  std::uint32_t writers = meter->writers_running();
  while (true) {
    if (shared->wakeup.wait(next_tick(*shared, writers)) == Wake::Signal) break;
    // A gone reader is told to stop as Ctrl-C would be: files still finish.
    if (shared->console.events_closed()) break;
    writers = meter->writers_running();
    if (options.exit_when_ready && shared->state.first_meeting_done(writers)) break;
    show_status(*shared, *listener);
  }

  // Monitoring ends here; the captures stop, but their writers go on to
  // write the files and report where they are.
  listener->stop();
  shared->console.clear_status();
  if (meter->writers_running() > 0) {
    shared->console.notice(program_message("finishing the recording's files (Ctrl-C again to abandon them)"));
  }
  while (meter->writers_running() > 0) {
    // A recording that a detection in flight started just after the stop is
    // ended too.
    listener->stop();
    if (shared->wakeup.wait(kStatusTick) == Wake::Signal) {
      shared->console.notice(program_message("interrupted; the recording's files may be incomplete"));
      return kExitInterrupted;
    }
  }
  return shared->state.write_failed() ? kExitFailed : kExitOk;
}

}  // namespace dirudo::listen
