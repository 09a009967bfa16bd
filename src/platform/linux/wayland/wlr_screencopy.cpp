#include "platform/linux/wayland/wlr_screencopy.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "platform/linux/wayland/wayland_connection.hpp"
#include "platform/linux/wayland/wayland_dispatch.hpp"
#include "platform/linux/x11/window_capture.hpp"
#include "support/spawn.hpp"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace dirudo::platform::linux_backend {

namespace {

// How long the compositor may take to answer a roundtrip or to copy a
// frame before this connection counts as stopped.
constexpr std::chrono::milliseconds kAnswerLimit{2000};
// The newest versions whose events this capturer knows.
constexpr std::uint32_t kManagerVersion = 3;
constexpr std::uint32_t kOutputVersion = 2;
// Windows whose last image is kept, to tell an unchanged one: a speaker
// pass captures its meeting's window and, now and then, another candidate.
constexpr std::size_t kKeptImages = 4;
// A kept image is copied again and compared at least this often, even when
// the compositor says nothing on the screen changed: one whose damage
// reports fall short cannot keep a window's image old for longer.
constexpr std::chrono::seconds kCopyAtLeastEvery{2};
// A second capture of a window this soon after the first gets its pixels:
// a speaker pass asks twice within milliseconds (whether the window has an
// image, then to read it).
constexpr std::chrono::milliseconds kRecentFor{50};

// Numbers what the compositor copied; apart from the X server's numbers.
std::atomic<std::uint64_t> next_content_id{std::uint64_t{1} << 62};

struct Output {
  std::uint32_t name = 0;
  wl_output* proxy = nullptr;
  OutputLayout layout;
};

// The globals and the objects bound from them, freed in the right order.
struct Connection : WaylandConnection {
  std::uint32_t manager_name = 0, manager_version = 0, shm_name = 0;
  zwlr_screencopy_manager_v1* manager = nullptr;
  wl_shm* shm = nullptr;
  std::vector<std::unique_ptr<Output>> outputs;

  ~Connection() {
    for (auto& output : outputs) {
      if (output->proxy) wl_output_destroy(output->proxy);
    }
    if (manager) zwlr_screencopy_manager_v1_destroy(manager);
    if (shm) wl_shm_destroy(shm);
  }

  static void on_geometry(void* data, wl_output*, std::int32_t x, std::int32_t y, std::int32_t,
                          std::int32_t, std::int32_t, const char*, const char*,
                          std::int32_t transform) {
    auto* o = static_cast<Output*>(data);
    o->layout.x = x;
    o->layout.y = y;
    o->layout.transform = transform;
  }
  static void on_mode(void* data, wl_output*, std::uint32_t flags, std::int32_t width,
                      std::int32_t height, std::int32_t) {
    if ((flags & WL_OUTPUT_MODE_CURRENT) == 0) return;
    auto* o = static_cast<Output*>(data);
    o->layout.mode_width = width;
    o->layout.mode_height = height;
  }
  static void on_done(void*, wl_output*) {}
  static void on_scale(void* data, wl_output*, std::int32_t factor) {
    static_cast<Output*>(data)->layout.scale = factor;
  }
  static void on_name(void*, wl_output*, const char*) {}
  static constexpr wl_output_listener kOutputListener = {on_geometry, on_mode, on_done,
                                                         on_scale,    on_name, on_name};

  void add_output(std::uint32_t name, std::uint32_t version) {
    auto output = std::make_unique<Output>();
    output->name = name;
    output->proxy = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min(version, kOutputVersion)));
    if (!output->proxy) return;
    wl_output_add_listener(output->proxy, &kOutputListener, output.get());
    outputs.push_back(std::move(output));
  }

  static void global_added(void* data, wl_registry*, std::uint32_t name, const char* interface,
                           std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
      self->manager_name = name;
      self->manager_version = version;
    } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
      self->shm_name = name;
    } else if (std::strcmp(interface, wl_output_interface.name) == 0) {
      self->add_output(name, version);
    }
  }
  static void global_removed(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<Connection*>(data);
    auto gone = std::find_if(self->outputs.begin(), self->outputs.end(),
                             [&](const auto& o) { return o->name == name; });
    if (gone == self->outputs.end()) return;
    wl_output_destroy((*gone)->proxy);
    self->outputs.erase(gone);
  }
  static constexpr wl_registry_listener kRegistryListener = {global_added, global_removed};

  // Connects and learns the globals and the outputs; an empty text, or
  // why not.
  std::string open(const std::string& path, std::chrono::milliseconds limit, int stop_fd) {
    // The globals, then the outputs' descriptions.
    return WaylandConnection::open(path, &kRegistryListener, this, 2, limit, stop_fd);
  }

  bool offers_copies() const { return manager_name != 0 && shm_name != 0; }

  bool bind_copies() {
    if (!offers_copies()) return false;
    shm = static_cast<wl_shm*>(wl_registry_bind(registry, shm_name, &wl_shm_interface, 1));
    manager = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, manager_name, &zwlr_screencopy_manager_v1_interface,
                         std::min(manager_version, kManagerVersion)));
    return shm && manager;
  }
};

// One frame's events.
struct FrameEvents {
  bool shm_offered = false;
  std::uint32_t format = 0, width = 0, height = 0, stride = 0;
  bool buffers_listed = false;
  bool y_inverted = false;
  bool ready = false, failed = false;

  static void on_buffer(void* data, zwlr_screencopy_frame_v1*, std::uint32_t format,
                        std::uint32_t width, std::uint32_t height, std::uint32_t stride) {
    auto* f = static_cast<FrameEvents*>(data);
    f->shm_offered = true;
    f->format = format;
    f->width = width;
    f->height = height;
    f->stride = stride;
  }
  static void on_flags(void* data, zwlr_screencopy_frame_v1*, std::uint32_t flags) {
    static_cast<FrameEvents*>(data)->y_inverted =
        (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
  }
  static void on_ready(void* data, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                       std::uint32_t) {
    static_cast<FrameEvents*>(data)->ready = true;
  }
  static void on_failed(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameEvents*>(data)->failed = true;
  }
  static void on_damage(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                        std::uint32_t, std::uint32_t) {}
  static void on_dmabuf(void*, zwlr_screencopy_frame_v1*, std::uint32_t, std::uint32_t,
                        std::uint32_t) {}
  static void on_buffer_done(void* data, zwlr_screencopy_frame_v1*) {
    static_cast<FrameEvents*>(data)->buffers_listed = true;
  }
  static constexpr zwlr_screencopy_frame_v1_listener kListener = {
      on_buffer, on_flags, on_ready, on_failed, on_damage, on_dmabuf, on_buffer_done};
};

// A wl_shm buffer in a memfd, gone with this.
struct ShmBuffer {
  int fd = -1;
  void* data = MAP_FAILED;
  std::size_t size = 0;
  wl_shm_pool* pool = nullptr;
  wl_buffer* buffer = nullptr;

  ShmBuffer() = default;
  ShmBuffer(const ShmBuffer&) = delete;
  ShmBuffer& operator=(const ShmBuffer&) = delete;
  ~ShmBuffer() {
    if (buffer) wl_buffer_destroy(buffer);
    if (pool) wl_shm_pool_destroy(pool);
    if (data != MAP_FAILED) munmap(data, size);
    if (fd >= 0) close(fd);
  }
  bool make(wl_shm* shm, const FrameEvents& f) {
    size = std::size_t{f.stride} * f.height;
    if (size == 0 || size > std::size_t{1} << 30) return false;
    fd = memfd_create("dirudo-screencopy", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) return false;
    data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data == MAP_FAILED) return false;
    pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(size));
    if (!pool) return false;
    buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(f.width),
                                       static_cast<std::int32_t>(f.height),
                                       static_cast<std::int32_t>(f.stride), f.format);
    return buffer != nullptr;
  }
};

// A frame asked of the compositor for a region of an output, destroyed
// with this: before the connection can be, whatever happens.
class FrameRequest {
 public:
  FrameRequest(zwlr_screencopy_manager_v1* manager, wl_output* output, const LayoutRect& region)
      : frame_(zwlr_screencopy_manager_v1_capture_output_region(
            manager, 0, output, static_cast<std::int32_t>(region.x),
            static_cast<std::int32_t>(region.y), static_cast<std::int32_t>(region.width),
            static_cast<std::int32_t>(region.height))) {
    if (frame_) zwlr_screencopy_frame_v1_add_listener(frame_, &FrameEvents::kListener, &events_);
  }
  FrameRequest(const FrameRequest&) = delete;
  FrameRequest& operator=(const FrameRequest&) = delete;
  ~FrameRequest() {
    if (frame_) zwlr_screencopy_frame_v1_destroy(frame_);
  }

  zwlr_screencopy_frame_v1* frame() const { return frame_; }
  const FrameEvents& events() const { return events_; }
  // Whether the compositor has said which buffers it copies into (or
  // failed): version 3 ends the list with an event, before it the one
  // shm offer is all there is.
  bool buffers_known() const {
    const bool listed_by_event = zwlr_screencopy_frame_v1_get_version(frame_) >=
                                 ZWLR_SCREENCOPY_FRAME_V1_BUFFER_DONE_SINCE_VERSION;
    return events_.failed || (listed_by_event ? events_.buffers_listed : events_.shm_offered);
  }
  bool copies_on_damage() const {
    return zwlr_screencopy_frame_v1_get_version(frame_) >=
           ZWLR_SCREENCOPY_FRAME_V1_COPY_WITH_DAMAGE_SINCE_VERSION;
  }
  // A wl_shm buffer in a format this capturer reads was offered.
  bool offers_shm() const {
    return !events_.failed && events_.shm_offered && shm_pixel_format(events_.format) &&
           events_.stride >= std::uint64_t{events_.width} * 4;
  }
  bool done() const { return events_.ready || events_.failed; }

 private:
  zwlr_screencopy_frame_v1* frame_;
  FrameEvents events_;
};

// A buffer the compositor copies into, kept from one capture to the next
// while the frames ask for the same one: its pages are mapped once. Its
// proxies are the connection's: reset before it.
class ReusedBuffer {
 public:
  ShmBuffer* for_frame(wl_shm* shm, const FrameEvents& f) {
    if (buffer_ && format_ == f.format && width_ == f.width && height_ == f.height &&
        stride_ == f.stride) {
      return buffer_.get();
    }
    buffer_.reset();
    auto made = std::make_unique<ShmBuffer>();
    if (!made->make(shm, f)) return nullptr;
    buffer_ = std::move(made);
    format_ = f.format;
    width_ = f.width;
    height_ = f.height;
    stride_ = f.stride;
    return buffer_.get();
  }
  void reset() { buffer_.reset(); }

 private:
  std::unique_ptr<ShmBuffer> buffer_;
  std::uint32_t format_ = 0, width_ = 0, height_ = 0, stride_ = 0;
};

bool same_rect(const LayoutRect& a, const LayoutRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

}  // namespace

// What the capturer and its thread share. The thread answers one request
// at a time; a caller that stopped waiting leaves its answer unread.
struct ScreencopyShared {
  std::mutex mutex;
  std::condition_variable answered;
  std::uint64_t asked = 0;  // the last request's number
  std::uint64_t answered_number = 0;
  std::uint64_t key = 0;
  LayoutRect rect;
  std::unique_ptr<CapturedImage> answer;
  // The last image handed out, for a capture of the same window soon after.
  struct Recent {
    std::uint64_t key = 0;
    LayoutRect rect;
    std::chrono::steady_clock::time_point taken;
    CapturedImage image;
  };
  std::optional<Recent> recent;
  std::atomic<bool> stopping{false};
  // Readable on a request (and on stop), and on stop alone.
  int request_pipe[2] = {-1, -1};
  int stop_pipe[2] = {-1, -1};

  ScreencopyShared() {
    if (pipe2(request_pipe, O_CLOEXEC | O_NONBLOCK) != 0) request_pipe[0] = request_pipe[1] = -1;
    if (pipe2(stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  }
  ~ScreencopyShared() {
    for (int fd : {request_pipe[0], request_pipe[1], stop_pipe[0], stop_pipe[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  static void signal(int fd) {
    const char byte = 1;
    if (fd >= 0) (void)!write(fd, &byte, 1);
  }
  void drain_requests() const {
    char bytes[64];
    while (read(request_pipe[0], bytes, sizeof bytes) > 0) {
    }
  }
};

namespace {

class ScreencopyWorker {
 public:
  ScreencopyWorker(std::shared_ptr<ScreencopyShared> shared, std::string path)
      : shared_(std::move(shared)), path_(std::move(path)) {}
  ScreencopyWorker(ScreencopyWorker&&) = default;

  void run() {
    ScreencopyShared& s = *shared_;
    while (!s.stopping.load()) {
      if (connection_) {
        // Output changes come in while no request does.
        const DispatchResult r =
            dispatch_once(connection_->display, std::chrono::milliseconds(-1), s.request_pipe[0]);
        if (r == DispatchResult::Failed) drop_connection();
        if (r != DispatchResult::Stopped) continue;
      } else {
        pollfd fd{s.request_pipe[0], POLLIN, 0};
        if (poll(&fd, 1, -1) < 0 && errno != EINTR) return;
      }
      s.drain_requests();
      if (s.stopping.load()) return;
      std::uint64_t number = 0, key = 0;
      LayoutRect rect;
      {
        std::lock_guard lock(s.mutex);
        if (s.answered_number == s.asked) continue;
        number = s.asked;
        key = s.key;
        rect = s.rect;
      }
      std::unique_ptr<CapturedImage> image = capture(key, rect);
      {
        std::lock_guard lock(s.mutex);
        s.answered_number = number;
        s.answer = std::move(image);
      }
      s.answered.notify_all();
    }
  }

 private:
  // A window's packed rows, and how many images handed out read them.
  struct KeptRows {
    std::vector<std::uint8_t> bytes;
    std::atomic<int> lent{0};
  };
  struct Kept {
    ImageLayout layout;
    std::uint32_t format = 0;
    std::uint32_t output = 0;  // the wl_output global it was copied from
    std::shared_ptr<KeptRows> rows;
    std::uint64_t content_id = 0;
    std::uint64_t used = 0;
    std::chrono::steady_clock::time_point copied;
    // The compositor's record of what changed on the screen started again
    // after this was copied: it can no longer tell whether this window
    // changed, and the next capture copies it.
    bool unwatched = false;
  };

  bool connect() {
    auto made = std::make_unique<Connection>();
    if (!made->open(path_, kAnswerLimit, shared_->stop_pipe[0]).empty()) return false;
    if (!made->bind_copies()) return false;
    connection_ = std::move(made);
    return true;
  }

  // Dispatches until `done` or the limit; false when not done, the
  // connection marked broken unless only stopped.
  template <class Done>
  bool wait_until(Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      const DispatchResult r =
          left.count() <= 0 ? DispatchResult::TimedOut
                            : dispatch_once(connection_->display, left, shared_->stop_pipe[0]);
      if (r == DispatchResult::Stopped) return false;
      if (r != DispatchResult::Dispatched) {
        // A compositor that does not copy within the limit is taken as
        // stopped; the next capture connects again.
        broken_ = true;
        return false;
      }
    }
    return true;
  }

  std::unique_ptr<CapturedImage> capture(std::uint64_t key, const LayoutRect& rect) {
    if (!connection_ && !connect()) return nullptr;
    std::unique_ptr<CapturedImage> image = capture_on_connection(key, rect);
    if (broken_) drop_connection();
    broken_ = false;
    return image;
  }

  // The buffers' objects first, then the connection.
  void drop_connection() {
    buffer_.reset();
    probe_buffer_.reset();
    connection_.reset();
  }

  // A window whose image was copied lately and has not been unwatched since
  // may still show what it showed then. Version 2 copies a frame only once
  // something on the output changed since this client's last such copy; a
  // one-pixel frame copied plainly in the same request comes with the
  // output's next frame. So the probe's answer without the frame's says
  // that nothing changed: no pixels cross, none are compared.
  std::unique_ptr<CapturedImage> capture_on_connection(std::uint64_t key, const LayoutRect& rect) {
    std::vector<OutputLayout> layouts;
    for (const auto& output : connection_->outputs) layouts.push_back(output->layout);
    const std::optional<RegionPlan> plan = plan_region(layouts, rect);
    if (!plan) return nullptr;
    const Output& output = *connection_->outputs[plan->output];
    const auto now = std::chrono::steady_clock::now();

    FrameRequest frame(connection_->manager, output.proxy, plan->region);
    if (!frame.frame()) return nullptr;
    auto kept = kept_.find(key);
    const bool may_be_unchanged = kept != kept_.end() && !kept->second.unwatched &&
                                  kept->second.output == output.name &&
                                  now - kept->second.copied < kCopyAtLeastEvery &&
                                  frame.copies_on_damage();
    std::optional<FrameRequest> probe;
    if (may_be_unchanged) {
      probe.emplace(connection_->manager, output.proxy,
                    LayoutRect{plan->region.x, plan->region.y, 1, 1});
      if (!probe->frame()) probe.reset();
    }
    const auto deadline = now + kAnswerLimit;
    if (!wait_until([&] { return frame.buffers_known() && (!probe || probe->buffers_known()); },
                    deadline)) {
      return nullptr;
    }
    if (!frame.offers_shm()) return nullptr;
    const FrameEvents& events = frame.events();
    const PixelFormat format = *shm_pixel_format(events.format);
    ShmBuffer* buffer = buffer_.for_frame(connection_->shm, events);
    if (!buffer) return nullptr;
    const std::optional<ImageLayout> layout = image_layout(*plan, rect, events.width, events.height);
    if (!layout) return nullptr;

    ShmBuffer* probe_buffer = nullptr;
    if (probe && probe->offers_shm() && kept->second.format == events.format &&
        std::memcmp(&kept->second.layout, &*layout, sizeof *layout) == 0) {
      probe_buffer = probe_buffer_.for_frame(connection_->shm, probe->events());
    }
    if (probe_buffer) {
      zwlr_screencopy_frame_v1_copy_with_damage(frame.frame(), buffer->buffer);
      zwlr_screencopy_frame_v1_copy(probe->frame(), probe_buffer->buffer);
      if (!wait_until([&] { return frame.done() || probe->done(); }, deadline)) return nullptr;
      // The probe's answer may come first though both were copied from the
      // same output frame: whatever the compositor sent before the answer
      // to a roundtrip is here after it.
      if (!frame.done() && roundtrip(connection_->display, kAnswerLimit, shared_->stop_pipe[0]) !=
                               DispatchResult::Dispatched) {
        broken_ = true;
        return nullptr;
      }
      if (events.failed || (!events.ready && probe->events().failed)) return nullptr;
      if (!events.ready) return kept_image(kept->second, *layout, format);
      // The compositor starts its record of what changed again from here,
      // for every region of every output.
      for (auto& [other, image] : kept_) image.unwatched = other != key;
    } else {
      zwlr_screencopy_frame_v1_copy(frame.frame(), buffer->buffer);
      if (!wait_until([&] { return frame.done(); }, deadline) || events.failed) return nullptr;
    }
    return image_of(key, output.name, now, *layout, events, format,
                    {static_cast<const std::uint8_t*>(buffer->data), buffer->size});
  }

  std::unique_ptr<CapturedImage> kept_image(Kept& kept, const ImageLayout& layout,
                                            const PixelFormat& format) {
    kept.used = ++uses_;
    kept.rows->lent.fetch_add(1, std::memory_order_relaxed);
    std::shared_ptr<const std::uint8_t> pixels(
        kept.rows->bytes.data(), [rows = kept.rows](const std::uint8_t*) {
          rows->lent.fetch_sub(1, std::memory_order_release);
        });
    return std::make_unique<CapturedImage>(
        layout.width, layout.height,
        CapturedImage::Visible{layout.visible_x, layout.visible_y, layout.visible_width,
                               layout.visible_height},
        format, layout.visible_width * 4, std::move(pixels), kept.content_id);
  }

  // The image, numbered as the window's last one when it has its pixels:
  // then nothing is copied out of the buffer.
  std::unique_ptr<CapturedImage> image_of(std::uint64_t key, std::uint32_t output,
                                          std::chrono::steady_clock::time_point copied,
                                          const ImageLayout& layout, const FrameEvents& events,
                                          const PixelFormat& format,
                                          std::span<const std::uint8_t> buffer) {
    const std::uint32_t row_bytes = events.width * 4;
    auto found = kept_.find(key);
    const bool same = found != kept_.end() && found->second.format == events.format &&
                      std::memcmp(&found->second.layout, &layout, sizeof layout) == 0 &&
                      packed_rows_equal(found->second.rows->bytes, buffer, events.stride, row_bytes,
                                        events.height, events.y_inverted);
    if (!same) {
      if (found == kept_.end() && kept_.size() >= kKeptImages) {
        kept_.erase(std::min_element(kept_.begin(), kept_.end(), [](const auto& a, const auto& b) {
          return a.second.used < b.second.used;
        }));
      }
      Kept& kept = kept_[key];
      // The last rows' memory is written again when no image reads them
      // any more: a fresh allocation of a window's size costs more in page
      // faults than the copy itself.
      if (!kept.rows || kept.rows->lent.load(std::memory_order_acquire) != 0) {
        kept.rows = std::make_shared<KeptRows>();
      }
      if (!packed_rows(buffer, events.stride, row_bytes, events.height, events.y_inverted,
                       kept.rows->bytes)) {
        kept_.erase(key);
        return nullptr;
      }
      kept.layout = layout;
      kept.format = events.format;
      kept.content_id = next_content_id.fetch_add(1, std::memory_order_relaxed);
      found = kept_.find(key);
    }
    Kept& kept = found->second;
    kept.output = output;
    kept.copied = copied;
    kept.unwatched = false;
    return kept_image(kept, layout, format);
  }

  std::shared_ptr<ScreencopyShared> shared_;
  std::string path_;
  std::unique_ptr<Connection> connection_;
  ReusedBuffer buffer_;        // a window's region
  ReusedBuffer probe_buffer_;  // the probe's pixel
  bool broken_ = false;
  std::map<std::uint64_t, Kept> kept_;
  std::uint64_t uses_ = 0;
};

}  // namespace

bool wlr_screencopy_offered(const std::string& display, std::chrono::milliseconds limit) {
  std::string reason;
  const std::string path = wayland_socket_path(display, reason);
  if (path.empty()) return false;
  Connection connection;
  return connection.open(path, limit, -1).empty() && connection.offers_copies();
}

WlrScreencopy::WlrScreencopy(std::string display) : shared_(std::make_shared<ScreencopyShared>()) {
  std::string reason;
  const std::string path = wayland_socket_path(display, reason);
  if (path.empty() || shared_->request_pipe[0] < 0 || shared_->stop_pipe[0] < 0) {
    shared_->stopping = true;
    return;
  }
  support::spawn_detached([worker = ScreencopyWorker(shared_, path)]() mutable { worker.run(); });
}

WlrScreencopy::~WlrScreencopy() {
  shared_->stopping = true;
  ScreencopyShared::signal(shared_->stop_pipe[1]);
  ScreencopyShared::signal(shared_->request_pipe[1]);
}

std::unique_ptr<WindowImage> WlrScreencopy::capture(std::uint64_t key, LayoutRect rect) {
  ScreencopyShared& s = *shared_;
  if (s.stopping.load()) return nullptr;
  std::unique_lock lock(s.mutex);
  const auto now = std::chrono::steady_clock::now();
  if (std::optional<ScreencopyShared::Recent> recent = std::exchange(s.recent, std::nullopt);
      recent && recent->key == key && same_rect(recent->rect, rect) &&
      now - recent->taken < kRecentFor) {
    return std::make_unique<CapturedImage>(std::move(recent->image));
  }
  const std::uint64_t number = ++s.asked;
  s.key = key;
  s.rect = rect;
  ScreencopyShared::signal(s.request_pipe[1]);
  if (!s.answered.wait_for(lock, kCaptureWait, [&] { return s.answered_number >= number; })) {
    return nullptr;
  }
  if (s.answered_number != number || !s.answer) return nullptr;
  s.recent = ScreencopyShared::Recent{key, rect, now, *s.answer};
  return std::move(s.answer);
}

}  // namespace dirudo::platform::linux_backend
