// The PipeWire video consumer against a PipeWire (with its session manager)
// of the tests' own and a producer of their own in this process.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/pipewire/video_stream.hpp"
#include "sound_server.hpp"
#include "video_producer.hpp"

namespace dirudo::testing {
namespace {

using platform::linux_backend::PipewireVideoStream;
using platform::linux_backend::VideoFrame;
using platform::linux_backend::VideoStreamState;
using platform::linux_backend::VideoStreamTarget;

constexpr auto kLimit = std::chrono::seconds(20);

// PipeWire and WirePlumber (which links a consumer to its target node),
// started once for the program.
class PipewireEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    try {
      server_ = std::make_unique<SoundServer>(SoundServerKind::PipeWire);
      // This process's PipeWire clients (consumer and producer) use it.
      setenv("PIPEWIRE_RUNTIME_DIR", server_->directory().c_str(), 1);
      unsetenv("PIPEWIRE_REMOTE");
    } catch (const std::exception& e) {
      failure_ = e.what();
    }
  }
  void TearDown() override { server_.reset(); }

  static std::string failure() { return failure_; }
  static std::string socket_path() { return server_->directory() + "/pipewire-0"; }

 private:
  static inline std::unique_ptr<SoundServer> server_;
  static inline std::string failure_;
};

// Every test needs the server: without it they fail, saying what is missing.
#define REQUIRE_PIPEWIRE() \
  ASSERT_EQ(PipewireEnvironment::failure(), "") << "no PipeWire for the test"

template <class Ready>
bool wait_until(Ready ready, std::chrono::milliseconds limit = kLimit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A colour per pixel and frame, with an alpha below 255 for the layouts
// that carry one (colours kept at or below it: premultiplied).
struct Rgba {
  std::uint8_t r, g, b, a;
};

Rgba colour_at(std::uint32_t x, std::uint32_t y, std::uint32_t seed, bool alpha) {
  const std::uint8_t a = alpha ? static_cast<std::uint8_t>(0x80 + ((x + y) & 0x7f)) : 0xff;
  auto under_a = [a](std::uint32_t v) { return static_cast<std::uint8_t>(v % (a + 1u)); };
  return {under_a(x * 3 + seed), under_a(y * 5 + seed), under_a(x + y * 7 + seed * 11), a};
}

struct LayoutCase {
  const char* name;
  spa_video_format format;
  bool red_first;
  bool alpha;
};

const LayoutCase kLayouts[] = {
    {"BGRx", SPA_VIDEO_FORMAT_BGRx, false, false},
    {"BGRA", SPA_VIDEO_FORMAT_BGRA, false, true},
    {"RGBx", SPA_VIDEO_FORMAT_RGBx, true, false},
    {"RGBA", SPA_VIDEO_FORMAT_RGBA, true, true},
};

VideoProducer::Pattern pattern(const LayoutCase& layout, std::uint32_t seed) {
  return [layout, seed](std::uint32_t x, std::uint32_t y, std::uint8_t* p) {
    const Rgba c = colour_at(x, y, seed, layout.alpha);
    p[0] = layout.red_first ? c.r : c.b;
    p[1] = c.g;
    p[2] = layout.red_first ? c.b : c.r;
    // The padding byte of the x layouts holds junk that must not show.
    p[3] = layout.alpha ? c.a : 0x5a;
  };
}

// The first pixel where `frame` drawn as RGBA differs from the pattern's
// colours of the frame's rectangle at (x0, y0); "" when none does.
std::string rgba_mismatch(const VideoFrame& frame, std::uint32_t x0, std::uint32_t y0,
                          std::uint32_t seed, bool alpha) {
  std::vector<std::uint8_t> out(std::size_t{frame.width()} * frame.height() * 4);
  if (!frame.draw_rgba(out)) return "draw_rgba failed";
  for (std::uint32_t y = 0; y < frame.height(); ++y) {
    for (std::uint32_t x = 0; x < frame.width(); ++x) {
      const Rgba want = colour_at(x0 + x, y0 + y, seed, alpha);
      const std::uint8_t* got = out.data() + (std::size_t{y} * frame.width() + x) * 4;
      if (got[0] != want.r || got[1] != want.g || got[2] != want.b || got[3] != want.a) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
               std::to_string(got[0]) + "," + std::to_string(got[1]) + "," +
               std::to_string(got[2]) + "," + std::to_string(got[3]) + ", wanted " +
               std::to_string(want.r) + "," + std::to_string(want.g) + "," +
               std::to_string(want.b) + "," + std::to_string(want.a);
      }
    }
  }
  return "";
}

VideoStreamTarget target_of(const VideoProducer& producer) {
  VideoStreamTarget target;
  target.node_id = producer.node_id();
  return target;
}

// Waits for the consumer's frame number to reach `number`.
::testing::AssertionResult frame_arrives(const PipewireVideoStream& consumer,
                                         std::uint64_t number) {
  if (wait_until([&] { return consumer.frame_number() >= number; })) {
    return ::testing::AssertionSuccess();
  }
  const auto status = consumer.status();
  return ::testing::AssertionFailure()
         << "frame " << number << " did not arrive (state " << static_cast<int>(status.state)
         << ": " << status.text << ")";
}

// Waits until the consumer is linked and started.
::testing::AssertionResult streaming(const PipewireVideoStream& consumer) {
  if (wait_until([&] { return consumer.status().state == VideoStreamState::Streaming; })) {
    return ::testing::AssertionSuccess();
  }
  const auto status = consumer.status();
  return ::testing::AssertionFailure() << "the consumer did not start streaming (state "
                                       << static_cast<int>(status.state) << ": " << status.text
                                       << ")";
}

// Sends a frame and waits for the consumer to have a newer one than it had.
// A frame sent just as the link starts is now and then lost on PipeWire's
// side (about one link in eighty under TSan), as a compositor's would be,
// whose next damage brings the next frame: the same frame goes again after
// a while without one.
::testing::AssertionResult delivered(VideoProducer& producer, const PipewireVideoStream& consumer,
                                     const VideoProducer::Pattern& frame,
                                     std::optional<ProducedCrop> crop = std::nullopt) {
  const std::uint64_t before = consumer.frame_number();
  const auto deadline = std::chrono::steady_clock::now() + kLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!producer.send(frame, crop)) return ::testing::AssertionFailure() << "no buffer to send";
    if (wait_until([&] { return consumer.frame_number() > before; },
                   std::chrono::seconds(2))) {
      return ::testing::AssertionSuccess();
    }
  }
  const auto status = consumer.status();
  return ::testing::AssertionFailure() << "no new frame arrived (state "
                                       << static_cast<int>(status.state) << ": " << status.text
                                       << ")";
}

class Layouts : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(Layouts, FramesArriveWithTheirSizeAndPixelsAsRgba) {
  REQUIRE_PIPEWIRE();
  const LayoutCase layout = GetParam();
  VideoProducer producer(layout.format, 64, 48);
  PipewireVideoStream consumer(target_of(producer));
  ASSERT_TRUE(streaming(consumer));
  ASSERT_TRUE(delivered(producer, consumer, pattern(layout, 1)));
  const auto frame = consumer.last_frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width(), 64u);
  EXPECT_EQ(frame->height(), 48u);
  EXPECT_EQ(rgba_mismatch(*frame, 0, 0, 1, layout.alpha), "");

  // The rows the speaker pass reads in place hold the colours in bytes 0-2.
  ASSERT_TRUE(frame->draws_rows());
  std::vector<std::uint8_t> scratch(64 * 4);
  const std::uint8_t* row = frame->colour_rows(5, 1, scratch);
  const Rgba want = colour_at(7, 5, 1, layout.alpha);
  const std::uint8_t* pixel = row + 7 * 4;
  std::vector<std::uint8_t> got(pixel, pixel + 3), wanted{want.r, want.g, want.b};
  std::sort(got.begin(), got.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(got, wanted);
}

INSTANTIATE_TEST_SUITE_P(PipewireVideo, Layouts, ::testing::ValuesIn(kLayouts),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PipewireVideo, CropMetadataCutsTheFrame) {
  REQUIRE_PIPEWIRE();
  const LayoutCase& layout = kLayouts[0];
  VideoProducer producer(layout.format, 64, 48);
  PipewireVideoStream consumer(target_of(producer));
  ASSERT_TRUE(streaming(consumer));
  struct Case {
    std::optional<ProducedCrop> crop;
    std::uint32_t x, y, width, height;  // what the frame should show
  };
  const Case cases[] = {
      {ProducedCrop{8, 6, 20, 10}, 8, 6, 20, 10},
      {ProducedCrop{50, 40, 30, 30}, 50, 40, 14, 8},  // reaching past the picture
      {std::nullopt, 0, 0, 64, 48},
  };
  std::uint64_t number = 0;
  for (const Case& c : cases) {
    ++number;
    const std::uint32_t seed = static_cast<std::uint32_t>(number);
    ASSERT_TRUE(delivered(producer, consumer, pattern(layout, seed), c.crop));
    const auto frame = consumer.last_frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width(), c.width) << "case " << number;
    EXPECT_EQ(frame->height(), c.height) << "case " << number;
    EXPECT_EQ(rgba_mismatch(*frame, c.x, c.y, seed, layout.alpha), "") << "case " << number;
  }
}

TEST(PipewireVideo, FrameNumberMovesOnlyWhenANewFrameArrives) {
  REQUIRE_PIPEWIRE();
  const LayoutCase& layout = kLayouts[0];
  VideoProducer producer(layout.format, 32, 16);
  PipewireVideoStream consumer(target_of(producer));
  ASSERT_TRUE(streaming(consumer));
  EXPECT_EQ(consumer.frame_number(), 0u);
  EXPECT_EQ(consumer.last_frame(), nullptr);
  ASSERT_TRUE(delivered(producer, consumer, pattern(layout, 1)));
  const auto first = consumer.last_frame();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->number(), consumer.frame_number());
  EXPECT_NE(first->content_id(), 0u);

  // The producer sends nothing: the same image, whatever the wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(consumer.frame_number(), first->number());
  EXPECT_EQ(consumer.last_frame(), first);

  ASSERT_TRUE(delivered(producer, consumer, pattern(layout, 2)));
  const auto second = consumer.last_frame();
  EXPECT_EQ(second->number(), first->number() + 1);
  EXPECT_NE(second->content_id(), first->content_id());
  EXPECT_EQ(rgba_mismatch(*second, 0, 0, 2, false), "");
  // The reader's old image is untouched.
  EXPECT_EQ(rgba_mismatch(*first, 0, 0, 1, false), "");
}

TEST(PipewireVideo, NodeGoingAwayEndsTheStreamWithoutAnError) {
  REQUIRE_PIPEWIRE();
  const LayoutCase& layout = kLayouts[0];
  VideoProducer producer(layout.format, 32, 16);
  PipewireVideoStream consumer(target_of(producer));
  ASSERT_TRUE(streaming(consumer));
  ASSERT_TRUE(delivered(producer, consumer, pattern(layout, 1)));
  const std::uint64_t number = consumer.frame_number();
  producer.remove();
  ASSERT_TRUE(wait_until([&] { return consumer.status().state == VideoStreamState::Ended; }))
      << "state " << static_cast<int>(consumer.status().state) << ": "
      << consumer.status().text;
  // A while later it still says so, and the last image stays.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(consumer.status().state, VideoStreamState::Ended);
  EXPECT_EQ(consumer.status().text, "the node is gone");
  ASSERT_NE(consumer.last_frame(), nullptr);
  EXPECT_EQ(consumer.last_frame()->number(), number);
}

TEST(PipewireVideo, NodeThatIsNotThereEndsTheStream) {
  REQUIRE_PIPEWIRE();
  VideoStreamTarget target;
  target.node_id = 987654;
  PipewireVideoStream consumer(target);
  ASSERT_TRUE(wait_until([&] { return consumer.status().state == VideoStreamState::Ended; }))
      << "state " << static_cast<int>(consumer.status().state) << ": "
      << consumer.status().text;
  EXPECT_EQ(consumer.frame_number(), 0u);
}

// The portal hands over a connection of its own making.
TEST(PipewireVideo, ConnectsThroughAGivenDescriptor) {
  REQUIRE_PIPEWIRE();
  const LayoutCase& layout = kLayouts[0];
  VideoProducer producer(layout.format, 32, 16);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = PipewireEnvironment::socket_path();
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  VideoStreamTarget target = target_of(producer);
  target.fd = fd;
  PipewireVideoStream consumer(target);
  ASSERT_TRUE(streaming(consumer));
  ASSERT_TRUE(delivered(producer, consumer, pattern(layout, 3)));
  EXPECT_EQ(rgba_mismatch(*consumer.last_frame(), 0, 0, 3, false), "");
}

TEST(PipewireVideo, ConnectionThatBreaksFails) {
  REQUIRE_PIPEWIRE();
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  close(pair[1]);  // nobody answers on the other end
  VideoStreamTarget target;
  target.fd = pair[0];
  target.node_id = 1;
  PipewireVideoStream consumer(target);
  ASSERT_TRUE(wait_until([&] { return consumer.status().state == VideoStreamState::Failed; }))
      << "state " << static_cast<int>(consumer.status().state);
  EXPECT_NE(consumer.status().text, "");
}

// Ending a consumer while frames flow (and while it is still connecting)
// leaves nothing running that could touch it: the sanitizer builds check.
// Each round has a producer of its own: whether WirePlumber links a node
// again right after a link of it was torn down is its own affair.
TEST(PipewireVideo, EndingTheConsumerMidStreamIsClean) {
  REQUIRE_PIPEWIRE();
  const LayoutCase& layout = kLayouts[0];
  for (int round = 0; round < 8; ++round) {
    VideoProducer producer(layout.format, 320, 240);
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      std::uint32_t seed = 0;
      while (!stop.load()) {
        if (!producer.send(pattern(layout, ++seed), std::nullopt, std::chrono::milliseconds(50))) {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
      }
    });
    auto consumer = std::make_unique<PipewireVideoStream>(target_of(producer));
    if (round % 2 == 0) {
      EXPECT_TRUE(frame_arrives(*consumer, 2)) << "round " << round;
    }
    const auto kept = consumer->last_frame();
    consumer.reset();
    stop = true;
    sender.join();
    // A reader's image outlives the stream.
    if (kept) {
      EXPECT_EQ(kept->width(), 320u);
    }
  }
}

}  // namespace
}  // namespace dirudo::testing

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new dirudo::testing::PipewireEnvironment);
  return RUN_ALL_TESTS();
}
