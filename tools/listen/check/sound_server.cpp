#include "check/sound_server.hpp"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>

#include "platform/linux/audio/server_presence.hpp"

namespace dirudo::listen::check {

namespace {

using Clock = std::chrono::steady_clock;

// One question in flight at a time, answered on this thread by the mainloop
// the probe runs itself.
struct Probe {
  SoundServerState state;
  int pending = 0;  // replies still to come
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* probe = static_cast<Probe*>(data);
  if (eol != 0) {
    --probe->pending;
    return;
  }
  probe->state.source_found = true;
  probe->state.source_is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
}

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
  auto* probe = static_cast<Probe*>(data);
  if (eol != 0) {
    --probe->pending;
    return;
  }
  probe->state.sink_found = true;
  if (info->monitor_source_name != nullptr) probe->state.monitor = info->monitor_source_name;
}

void on_server(pa_context* context, const pa_server_info* info, void* data) {
  auto* probe = static_cast<Probe*>(data);
  --probe->pending;
  if (info == nullptr) return;
  probe->state.reach = SoundServerState::Reach::Answered;
  probe->state.name = info->server_name ? info->server_name : "";
  probe->state.version = info->server_version ? info->server_version : "";
  probe->state.default_sink = info->default_sink_name ? info->default_sink_name : "";
  probe->state.default_source = info->default_source_name ? info->default_source_name : "";
  auto ask = [&](pa_operation* op) {
    if (op == nullptr) return;
    ++probe->pending;
    pa_operation_unref(op);
  };
  if (!probe->state.default_sink.empty()) {
    ask(pa_context_get_sink_info_by_name(context, probe->state.default_sink.c_str(), on_sink, probe));
  }
  if (!probe->state.default_source.empty()) {
    ask(pa_context_get_source_info_by_name(context, probe->state.default_source.c_str(), on_source,
                                           probe));
  }
}

}  // namespace

SoundServerState probe_sound_server(std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  Probe probe;
  probe.state.reach = SoundServerState::Reach::NoAnswer;
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) {
    probe.state.reach = SoundServerState::Reach::NoServer;
    probe.state.error = "out of memory";
    return probe.state;
  }
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "dirudo-listen --check");
  bool asked = false;
  if (context == nullptr ||
      pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    probe.state.reach = SoundServerState::Reach::NoServer;
    probe.state.error = context ? pa_strerror(pa_context_errno(context)) : "out of memory";
  } else {
    for (;;) {
      const pa_context_state_t s = pa_context_get_state(context);
      if (s == PA_CONTEXT_FAILED || s == PA_CONTEXT_TERMINATED) {
        probe.state.reach = SoundServerState::Reach::NoServer;
        probe.state.error = pa_strerror(pa_context_errno(context));
        break;
      }
      if (s == PA_CONTEXT_READY && !asked) {
        asked = true;
        if (pa_operation* op = pa_context_get_server_info(context, on_server, &probe)) {
          ++probe.pending;
          pa_operation_unref(op);
        }
      }
      if (asked && probe.pending == 0) break;
      const auto left =
          std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        // Whatever came is kept; an answer cut short says it was.
        if (probe.state.reach == SoundServerState::Reach::Answered) {
          probe.state.reach = SoundServerState::Reach::NoAnswer;
        }
        break;
      }
      if (pa_mainloop_prepare(loop, static_cast<int>(left.count())) < 0 || pa_mainloop_poll(loop) < 0 ||
          pa_mainloop_dispatch(loop) < 0) {
        break;
      }
    }
  }
  if (context != nullptr) {
    pa_context_disconnect(context);
    pa_context_unref(context);
  }
  pa_mainloop_free(loop);
  return probe.state;
}

std::vector<Fact> sound_server_facts(const SoundServerState& state, std::chrono::milliseconds limit) {
  using Reach = SoundServerState::Reach;
  std::vector<Fact> facts;
  if (state.reach == Reach::NoServer) {
    facts.push_back({"sound server", Verdict::Missing,
                     "none answers (" + state.error + "): no meeting app's sound is seen and nothing can be recorded",
                     platform::linux_backend::kNoSoundServerText});
    return facts;
  }
  if (state.reach == Reach::NoAnswer) {
    facts.push_back({"sound server", Verdict::Missing,
                     "no answer within " + std::to_string(limit.count()) + " ms" +
                         (state.name.empty() ? "" : " (" + state.name + " answered only in part)"),
                     "the server hangs: restart it (systemctl --user restart pipewire-pulse, or "
                     "pulseaudio -k for PulseAudio)"});
    return facts;
  }
  facts.push_back({"sound server", Verdict::Ok, state.name + " " + state.version, {}});
  if (state.default_sink.empty() || !state.sink_found) {
    facts.push_back({"default output", Verdict::Missing,
                     state.default_sink.empty() ? "none, so what the machine plays cannot be recorded"
                                                : "'" + state.default_sink + "' is named but not there",
                     "choose an output (pactl set-default-sink NAME; pactl list short sinks lists them)"});
  } else if (state.monitor.empty()) {
    facts.push_back({"default output", Verdict::Missing,
                     "'" + state.default_sink + "' has no monitor source, so what the machine plays cannot be recorded",
                     "choose an output with a monitor (pactl set-default-sink NAME)"});
  } else {
    facts.push_back({"default output", Verdict::Ok,
                     "'" + state.default_sink + "', recorded through its monitor '" + state.monitor + "'",
                     {}});
  }
  if (state.default_source.empty() || !state.source_found) {
    facts.push_back({"default input", Verdict::Missing,
                     state.default_source.empty() ? "none, so the local user's voice cannot be recorded"
                                                  : "'" + state.default_source + "' is named but not there",
                     "connect a microphone or choose one (pactl set-default-source NAME)"});
  } else if (state.source_is_monitor) {
    facts.push_back({"default input", Verdict::Note,
                     "'" + state.default_source +
                         "' is a monitor: the self track would hold what the machine plays, not a microphone",
                     "choose a microphone (pactl set-default-source NAME)"});
  } else {
    facts.push_back({"default input", Verdict::Ok, "'" + state.default_source + "'", {}});
  }
  return facts;
}

}  // namespace dirudo::listen::check
