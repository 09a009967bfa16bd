// A stand-in for an app with audio streams, for the tests of the real
// desktop. It opens the streams its options ask for and keeps them until it
// is ended (SIGTERM). Its properties on the server come from PULSE_PROP, as
// for any libpulse client.
//
//   dirudo_test_stream [--record[=SOURCE]] [--play] [--peak] [--corked]
//                      [--streams=N] [--browser]
//
// --record   a recording stream on SOURCE (default: the default source)
// --play     a playback stream on the default sink
// --peak     the recording is a level meter's (PA_STREAM_PEAK_DETECT)
// --corked   the streams start corked
// --streams  N streams of each kind asked for (default 1)
// --browser  behave like a Chromium browser: this process opens nothing and
//            starts a helper whose command line, rewritten into one string,
//            holds "--type=utility"; the helper opens the streams.
//
// Prints "ready" on standard output once every stream is ready.
#include <pulse/mainloop.h>
#include <pulse/mainloop-signal.h>
#include <pulse/stream.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "drop_recorded.hpp"

namespace {

using dirudo::testing::drop_recorded;

struct Options {
  bool record = false;
  std::string source;
  bool play = false;
  bool peak = false;
  bool corked = false;
  int streams = 1;
  bool browser = false;
};

constexpr const char* kArgumentsVariable = "DIRUDO_TEST_STREAM_ARGUMENTS";

Options parse(const std::vector<std::string>& arguments) {
  Options o;
  for (const std::string& a : arguments) {
    if (a == "--record") o.record = true;
    else if (a.starts_with("--record=")) o.record = true, o.source = a.substr(9);
    else if (a == "--play") o.play = true;
    else if (a == "--peak") o.peak = true;
    else if (a == "--corked") o.corked = true;
    else if (a.starts_with("--streams=")) o.streams = std::atoi(a.c_str() + 10);
    else if (a == "--browser") o.browser = true;
    else if (a.starts_with("--type=") || a.starts_with("--utility")) continue;
    else {
      std::fprintf(stderr, "dirudo_test_stream: unknown option %s\n", a.c_str());
      std::exit(2);
    }
  }
  return o;
}

struct Streams {
  int pending = 0;
};

void stream_state(pa_stream* s, void* userdata) {
  auto* streams = static_cast<Streams*>(userdata);
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      if (--streams->pending == 0) {
        std::puts("ready");
        std::fflush(stdout);
      }
      break;
    case PA_STREAM_FAILED:
      std::fprintf(stderr, "dirudo_test_stream: stream failed\n");
      std::exit(1);
    default:
      break;
  }
}

void write_silence(pa_stream* s, size_t bytes, void*) {
  std::vector<char> silence(bytes, 0);
  pa_stream_write(s, silence.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE);
}

void open_streams(pa_context* c, const Options& o, Streams& streams) {
  const pa_stream_flags_t corked = o.corked ? PA_STREAM_START_CORKED : PA_STREAM_NOFLAGS;
  for (int i = 0; i < o.streams; ++i) {
    if (o.record) {
      // A level meter asks for one float channel at a few samples a second.
      const pa_sample_spec spec = o.peak ? pa_sample_spec{PA_SAMPLE_FLOAT32LE, 25, 1}
                                         : pa_sample_spec{PA_SAMPLE_S16LE, 48000, 1};
      pa_stream* s = pa_stream_new(c, o.peak ? "Peak detect" : "RecordStream", &spec, nullptr);
      pa_stream_set_state_callback(s, stream_state, &streams);
      pa_stream_set_read_callback(s, drop_recorded, nullptr);
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.fragsize = o.peak ? sizeof(float) : 4800;
      const auto flags = static_cast<pa_stream_flags_t>(
          corked | PA_STREAM_ADJUST_LATENCY |
          (o.peak ? PA_STREAM_PEAK_DETECT | PA_STREAM_DONT_MOVE : PA_STREAM_NOFLAGS));
      ++streams.pending;
      pa_stream_connect_record(s, o.source.empty() ? nullptr : o.source.c_str(), &attr, flags);
    }
    if (o.play) {
      const pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 1};
      pa_stream* s = pa_stream_new(c, "Playback", &spec, nullptr);
      pa_stream_set_state_callback(s, stream_state, &streams);
      pa_stream_set_write_callback(s, write_silence, nullptr);
      ++streams.pending;
      pa_stream_connect_playback(s, nullptr, nullptr, corked, nullptr, nullptr);
    }
  }
}

struct Session {
  Options options;
  Streams streams;
  pa_mainloop* mainloop = nullptr;
};

void context_state(pa_context* c, void* userdata) {
  auto* session = static_cast<Session*>(userdata);
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY:
      open_streams(c, session->options, session->streams);
      if (session->streams.pending == 0) {
        std::puts("ready");
        std::fflush(stdout);
      }
      break;
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      // The server went away: an app would end its call here too.
      pa_mainloop_quit(session->mainloop, 1);
      break;
    default:
      break;
  }
}

void quit_on_signal(pa_mainloop_api* api, pa_signal_event*, int, void*) { api->quit(api, 0); }

int run_streams(const Options& options) {
  Session session{options, {}, pa_mainloop_new()};
  pa_mainloop_api* api = pa_mainloop_get_api(session.mainloop);
  pa_signal_init(api);
  pa_signal_new(SIGTERM, quit_on_signal, nullptr);
  pa_signal_new(SIGINT, quit_on_signal, nullptr);
  pa_context* c = pa_context_new(api, "dirudo_test_stream");
  pa_context_set_state_callback(c, context_state, &session);
  if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "dirudo_test_stream: no sound server\n");
    return 1;
  }
  int result = 0;
  pa_mainloop_run(session.mainloop, &result);
  pa_context_disconnect(c);
  pa_context_unref(c);
  pa_signal_done();
  pa_mainloop_free(session.mainloop);
  return result;
}

volatile sig_atomic_t g_stop = 0;
void on_stop(int) { g_stop = 1; }

// The browser: starts the helper and ends it when ended itself.
int run_browser(const char* self, const std::vector<std::string>& arguments) {
  std::string joined;
  for (const std::string& a : arguments) {
    if (a != "--browser") joined += " " + a;
  }
  setenv(kArgumentsVariable, joined.c_str(), 1);
  struct sigaction stop{};
  stop.sa_handler = on_stop;
  sigaction(SIGTERM, &stop, nullptr);
  sigaction(SIGINT, &stop, nullptr);
  const pid_t helper = fork();
  if (helper < 0) return 1;
  if (helper == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // One argument holding the whole command line, as Chromium leaves it.
    const std::string rewritten =
        std::string(self) + " --type=utility --utility-sub-type=audio.mojom.AudioService";
    char* const argv[] = {const_cast<char*>(rewritten.c_str()), nullptr};
    execv(self, argv);
    _exit(127);
  }
  int status = 0;
  while (!g_stop) {
    if (waitpid(helper, &status, WNOHANG) == helper) return 1;
    usleep(10000);
  }
  kill(helper, SIGTERM);
  waitpid(helper, &status, 0);
  return 0;
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The helper: its options arrive in one rewritten argument and the
  // environment.
  if (argc == 1 && std::string_view(argv[0]).find("--type=") != std::string_view::npos) {
    const char* passed = std::getenv(kArgumentsVariable);
    return run_streams(parse(words(passed ? passed : "")));
  }
  const Options options = parse(arguments);
  if (options.browser) {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = '\0';
    return run_browser(self, arguments);
  }
  return run_streams(options);
}
