#include "platform/linux/pipewire/video_stream.hpp"

#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/param.h>
#include <spa/utils/result.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/linux/pipewire/pipewire_loop.hpp"
#include "platform/linux/pipewire/video_params.hpp"

namespace dirudo::platform::linux_backend {

namespace {

// Image numbers of their own, far from those the X11 captures count from 1,
// so that a window whose images move from one source to the other never
// meets a number it saw before.
std::atomic<std::uint64_t> next_content_id{std::uint64_t{1} << 62};

bool terminal(VideoStreamState state) {
  return state == VideoStreamState::Ended || state == VideoStreamState::Failed;
}

}  // namespace

struct PipewireVideoStream::Shared {
  // Under the loop's lock (its callbacks run on the loop thread with it held).
  std::uint32_t node_id = 0;
  pw_core* core = nullptr;
  pw_registry* registry = nullptr;
  pw_stream* stream = nullptr;
  spa_hook core_listener{};
  spa_hook registry_listener{};
  spa_hook stream_listener{};
  int listing_done_seq = -1;  // the sync that follows the registry's first list
  bool node_listed = false;
  std::optional<VideoFormat> format;
  std::uint64_t frames = 0;

  // For readers: held only to swap a pointer or copy the status.
  mutable std::mutex mutex;
  std::shared_ptr<const VideoFrame> last;
  VideoStreamStatus status;
  std::atomic<std::uint64_t> frame_number{0};

  void set_state(VideoStreamState state, std::string text = {}) {
    std::lock_guard lock(mutex);
    // Ended and failed are final: a node that went away also breaks the
    // link and then the stream, and that is no failure.
    if (terminal(status.state)) return;
    status = {state, std::move(text)};
  }

  // Lets go of everything on PipeWire's side. Loop lock held.
  void close() {
    if (stream != nullptr) {
      spa_hook_remove(&stream_listener);
      // Takes the stream's node out of the graph on the context's data
      // thread and waits for that: the thread only runs the graph (the
      // copies are made on the loop thread) and never waits for a server.
      pw_stream_destroy(stream);
      stream = nullptr;
    }
    if (registry != nullptr) {
      spa_hook_remove(&registry_listener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      registry = nullptr;
    }
    if (core != nullptr) {
      spa_hook_remove(&core_listener);
      pw_core_disconnect(core);
      core = nullptr;
    }
  }

  void open(pw_context* context, VideoStreamTarget& target);
  void take_frame(const spa_buffer& buffer);
  void publish(std::shared_ptr<const VideoFrame> frame);

  // ---- PipeWire's callbacks ----

  static void on_core_done(void* self, std::uint32_t id, int seq) {
    auto* s = static_cast<Shared*>(self);
    if (id == PW_ID_CORE && seq == s->listing_done_seq && !s->node_listed) {
      s->set_state(VideoStreamState::Ended, "the node is gone");
    }
  }

  static void on_core_error(void* self, std::uint32_t id, int, int res, const char* message) {
    // Errors about other objects (the stream's own node) reach the stream.
    if (id != PW_ID_CORE) return;
    static_cast<Shared*>(self)->set_state(
        VideoStreamState::Failed,
        std::string("PipeWire: ") + (message != nullptr ? message : spa_strerror(res)));
  }

  static void on_global(void* self, std::uint32_t id, std::uint32_t, const char*, std::uint32_t,
                        const spa_dict*) {
    auto* s = static_cast<Shared*>(self);
    if (id == s->node_id) s->node_listed = true;
  }

  static void on_global_remove(void* self, std::uint32_t id) {
    auto* s = static_cast<Shared*>(self);
    if (id == s->node_id) s->set_state(VideoStreamState::Ended, "the node is gone");
  }

  static void on_state_changed(void* self, pw_stream_state, pw_stream_state state,
                               const char* error) {
    auto* s = static_cast<Shared*>(self);
    switch (state) {
      case PW_STREAM_STATE_ERROR:
        s->set_state(VideoStreamState::Failed,
                     std::string("PipeWire: ") + (error != nullptr ? error : "stream error"));
        break;
      case PW_STREAM_STATE_PAUSED:
        s->set_state(VideoStreamState::Paused);
        break;
      case PW_STREAM_STATE_STREAMING:
        s->set_state(VideoStreamState::Streaming);
        break;
      default:
        break;
    }
  }

  static void on_param_changed(void* self, std::uint32_t id, const spa_pod* param) {
    auto* s = static_cast<Shared*>(self);
    if (id != SPA_PARAM_Format) return;
    s->format = parse_video_format(param);
    if (!s->format) return;
    std::uint8_t storage[1024];
    spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[3];
    std::uint32_t count = 0;
    build_buffer_params(builder, params, count);
    pw_stream_update_params(s->stream, params, count);
  }

  // Runs on the loop thread (not the realtime one): a frame's copy there
  // holds up no other node of the graph.
  static void on_process(void* self) {
    auto* s = static_cast<Shared*>(self);
    // Only the newest waiting buffer matters; the others go back at once.
    pw_buffer* newest = nullptr;
    while (pw_buffer* b = pw_stream_dequeue_buffer(s->stream)) {
      if (newest != nullptr) pw_stream_queue_buffer(s->stream, newest);
      newest = b;
    }
    if (newest == nullptr) return;
    if (newest->buffer != nullptr) s->take_frame(*newest->buffer);
    pw_stream_queue_buffer(s->stream, newest);
  }
};

namespace {

const pw_core_events kCoreEvents = [] {
  pw_core_events events{};
  events.version = PW_VERSION_CORE_EVENTS;
  events.done = &PipewireVideoStream::Shared::on_core_done;
  events.error = &PipewireVideoStream::Shared::on_core_error;
  return events;
}();

const pw_registry_events kRegistryEvents = [] {
  pw_registry_events events{};
  events.version = PW_VERSION_REGISTRY_EVENTS;
  events.global = &PipewireVideoStream::Shared::on_global;
  events.global_remove = &PipewireVideoStream::Shared::on_global_remove;
  return events;
}();

const pw_stream_events kStreamEvents = [] {
  pw_stream_events events{};
  events.version = PW_VERSION_STREAM_EVENTS;
  events.state_changed = &PipewireVideoStream::Shared::on_state_changed;
  events.param_changed = &PipewireVideoStream::Shared::on_param_changed;
  events.process = &PipewireVideoStream::Shared::on_process;
  return events;
}();

}  // namespace

void PipewireVideoStream::Shared::open(pw_context* context, VideoStreamTarget& target) {
  // Connecting is a local socket's connect (or nothing, with a descriptor
  // given): no answer from the server is waited for.
  if (target.fd >= 0) {
    core = pw_context_connect_fd(context, target.fd, nullptr, 0);
    // The core owns the descriptor once made; when it could not be made it
    // may or may not have closed it already, so it is left alone.
    target.fd = -1;
  } else {
    core = pw_context_connect(context, nullptr, 0);
  }
  if (core == nullptr) {
    const int error = errno;
    set_state(VideoStreamState::Failed,
              std::string("cannot connect to PipeWire: ") + spa_strerror(-error));
    return;
  }
  pw_core_add_listener(core, &core_listener, &kCoreEvents, this);
  // The node's removal is how a stream learns that the window or the cast
  // is gone; a node missing from the first list is gone already.
  registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  if (registry != nullptr) {
    pw_registry_add_listener(registry, &registry_listener, &kRegistryEvents, this);
    listing_done_seq = pw_core_sync(core, PW_ID_CORE, 0);
  }

  pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY,
                                           "Capture", PW_KEY_MEDIA_ROLE, "Screen", nullptr);
  stream = pw_stream_new(core, target.name.c_str(), props);
  if (stream == nullptr) {
    const int error = errno;
    set_state(VideoStreamState::Failed,
              std::string("PipeWire refused the stream: ") + spa_strerror(-error));
    return;
  }
  pw_stream_add_listener(stream, &stream_listener, &kStreamEvents, this);
  std::uint8_t storage[1024];
  spa_pod_builder builder = SPA_POD_BUILDER_INIT(storage, sizeof storage);
  const spa_pod* formats[1] = {build_video_formats(builder)};
  // Not reconnected elsewhere when the node goes: another node's pictures
  // are not this window's.
  const auto flags = static_cast<pw_stream_flags>(
      PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_DONT_RECONNECT);
  const int res = pw_stream_connect(stream, PW_DIRECTION_INPUT, node_id, flags, formats, 1);
  if (res < 0) {
    set_state(VideoStreamState::Failed,
              std::string("PipeWire refused the stream: ") + spa_strerror(res));
  }
}

void PipewireVideoStream::Shared::take_frame(const spa_buffer& buffer) {
  if (!format || buffer.n_datas < 1 || buffer.datas == nullptr) return;
  const spa_data& data = buffer.datas[0];
  // A DMA-BUF is never asked for; anything unmapped is skipped.
  if (data.data == nullptr || data.chunk == nullptr) return;
  const spa_chunk& chunk = *data.chunk;
  // An empty chunk carries metadata only (a cursor that moved).
  if (chunk.size == 0 || (chunk.flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return;
  const auto* header = static_cast<const spa_meta_header*>(
      spa_buffer_find_meta_data(&buffer, SPA_META_Header, sizeof(spa_meta_header)));
  if (header != nullptr && (header->flags & SPA_META_HEADER_FLAG_CORRUPTED) != 0) return;
  if (chunk.offset >= data.maxsize || chunk.stride < 0) return;

  VideoBufferView view;
  view.data = static_cast<const std::uint8_t*>(data.data) + chunk.offset;
  view.size = data.maxsize - chunk.offset;
  view.width = format->width;
  view.height = format->height;
  view.stride = chunk.stride > 0 ? static_cast<std::uint32_t>(chunk.stride) : format->width * 4;
  view.layout = format->layout;

  std::optional<VideoCrop> crop;
  const auto* region = static_cast<const spa_meta_region*>(
      spa_buffer_find_meta_data(&buffer, SPA_META_VideoCrop, sizeof(spa_meta_region)));
  if (region != nullptr && spa_meta_region_is_valid(region)) {
    crop = VideoCrop{region->region.position.x, region->region.position.y,
                     region->region.size.width, region->region.size.height};
  }
  auto frame = copy_frame(view, crop, frames + 1,
                          next_content_id.fetch_add(1, std::memory_order_relaxed));
  if (!frame) return;
  ++frames;
  publish(std::move(frame));
}

void PipewireVideoStream::Shared::publish(std::shared_ptr<const VideoFrame> frame) {
  const std::uint64_t number = frame->number();
  {
    std::lock_guard lock(mutex);
    last.swap(frame);
    frame_number.store(number, std::memory_order_release);
  }
  // The frame replaced (in `frame` now) is freed here, outside the lock,
  // unless a reader still holds it.
}

PipewireVideoStream::PipewireVideoStream(VideoStreamTarget target)
    : shared_(std::make_unique<Shared>()) {
  shared_->node_id = target.node_id;
  std::string why;
  loop_ = PipewireLoop::process_loop(why);
  if (loop_ == nullptr) {
    if (target.fd >= 0) ::close(target.fd);
    shared_->set_state(VideoStreamState::Failed, why);
    return;
  }
  loop_->locked([&](pw_context* context) { shared_->open(context, target); });
}

PipewireVideoStream::~PipewireVideoStream() {
  if (loop_ == nullptr) return;
  // Once the stream is destroyed under the lock, none of its callbacks can
  // run any more, so the shared part goes with this object.
  loop_->locked([&](pw_context*) { shared_->close(); });
}

std::shared_ptr<const VideoFrame> PipewireVideoStream::last_frame() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->last;
}

std::uint64_t PipewireVideoStream::frame_number() const {
  return shared_->frame_number.load(std::memory_order_acquire);
}

VideoStreamStatus PipewireVideoStream::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

}  // namespace dirudo::platform::linux_backend
