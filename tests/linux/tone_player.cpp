// Plays a sine tone into a sink until it is ended (SIGTERM), for the capture
// tests of the real desktop.
//
//   dirudo_test_tone FREQUENCY_HZ [SINK [LATENCY_MS]]
//
// SINK empty or missing: the default sink. LATENCY_MS (50 unless given) is
// the playback buffer, which sets how often the server renders the sink.
// Prints "ready" on standard output once the server took the stream.
#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: dirudo_test_tone FREQUENCY_HZ [SINK [LATENCY_MS]]\n");
    return 2;
  }
  const double frequency = std::atof(argv[1]);
  const char* sink = argc > 2 && argv[2][0] != '\0' ? argv[2] : nullptr;
  const double latency_ms = argc > 3 ? std::atof(argv[3]) : 50;
  if (!(latency_ms > 0)) {
    std::fprintf(stderr, "dirudo_test_tone: LATENCY_MS must be a positive number\n");
    return 2;
  }
  const pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, 48000, 1};
  // A short buffer by default, so a tone switched on or moved sounds at once.
  pa_buffer_attr attr;
  attr.maxlength = static_cast<std::uint32_t>(-1);
  const auto latency = static_cast<pa_usec_t>(latency_ms * 1000);
  attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(latency, &spec));
  attr.prebuf = static_cast<std::uint32_t>(-1);
  attr.minreq = static_cast<std::uint32_t>(-1);
  attr.fragsize = static_cast<std::uint32_t>(-1);
  // Raised like the sound server's own threads where allowed (as root): a
  // tone that underruns on a busy machine breaks what the tests read.
  (void)setpriority(PRIO_PROCESS, 0, -11);
  int error = 0;
  pa_simple* out = pa_simple_new(nullptr, "dirudo_test_tone", PA_STREAM_PLAYBACK, sink, "tone",
                                 &spec, nullptr, &attr, &error);
  if (out == nullptr) {
    std::fprintf(stderr, "dirudo_test_tone: %s\n", pa_strerror(error));
    return 1;
  }
  std::puts("ready");
  std::fflush(stdout);
  std::vector<float> block(480);
  unsigned long long frame = 0;
  for (;;) {
    for (float& v : block) {
      v = static_cast<float>(0.5 * std::sin(2 * std::numbers::pi * frequency * frame++ / 48000.0));
    }
    if (pa_simple_write(out, block.data(), block.size() * sizeof(float), &error) < 0) {
      std::fprintf(stderr, "dirudo_test_tone: %s\n", pa_strerror(error));
      pa_simple_free(out);
      return 1;
    }
  }
}
