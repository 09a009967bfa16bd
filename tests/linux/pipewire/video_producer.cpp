/*
 * Publishes test pictures as a PipeWire video stream, standing in for a screen cast. The stream's
 * callbacks run on the thread loop's thread, and the calling thread takes the loop's lock before
 * it touches the stream or the state shared with them. Once a format is agreed, the callbacks
 * announce the buffer layout and create the buffers; when the stream is streaming, send takes a
 * free buffer, draws into it and queues it. Removing the stream leaves the loop running until the
 * destructor stops it.
 */
#include "video_producer.hpp"

#include <fcntl.h>
#include <pipewire/pipewire.h>
#include <spa/buffer/meta.h>
#include <spa/param/video/format-utils.h>
#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <thread>

namespace dirudo::testing {

// What the callbacks work on: PipeWire hands its address back to them as user data, so it has to
// outlive the listener and the loop's thread. Width, height and stride are set before the loop
// starts and stay fixed.
struct VideoProducer::State {
  pw_stream* stream = nullptr;
  spa_hook listener{};
  std::uint32_t width = 0, height = 0, stride = 0;
  pw_stream_state state = PW_STREAM_STATE_UNCONNECTED;
  std::string error;

  static void on_state(void* self, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<State*>(self);
    s->state = state;
    // Later state changes without a message leave the last error in place for the constructor to
    // report.
    if (error != nullptr) s->error = error;
  }

  static void on_param_changed(void* self, std::uint32_t id, const spa_pod* param) {
    auto* s = static_cast<State*>(self);
    // A null format means the format was cleared, so there is nothing to lay buffers out for.
    if (id != SPA_PARAM_Format || param == nullptr) return;
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    const spa_pod* params[3];
    const int size = static_cast<int>(s->stride * s->height);
    // Asks for 4 buffers, accepting 2 to 8, each with one block that holds a whole picture: 640 by
    // 480 has a stride of 2560 and a size of 1228800 bytes. The data type is a bit mask, hence the
    // shift.
    params[0] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers,
        SPA_PARAM_BUFFERS_buffers, SPA_POD_CHOICE_RANGE_Int(4, 2, 8),
        SPA_PARAM_BUFFERS_blocks, SPA_POD_Int(1),
        SPA_PARAM_BUFFERS_size, SPA_POD_Int(size),
        SPA_PARAM_BUFFERS_stride, SPA_POD_Int(static_cast<int>(s->stride)),
        SPA_PARAM_BUFFERS_dataType, SPA_POD_CHOICE_FLAGS_Int(1 << SPA_DATA_MemFd)));
    params[1] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_Header),
        SPA_PARAM_META_size, SPA_POD_Int(static_cast<int>(sizeof(spa_meta_header)))));
    // Without this offer the buffers carry no crop region, and send throws when a test asks for a
    // crop.
    params[2] = static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_ParamMeta, SPA_PARAM_Meta,
        SPA_PARAM_META_type, SPA_POD_Id(SPA_META_VideoCrop),
        SPA_PARAM_META_size, SPA_POD_Int(static_cast<int>(sizeof(spa_meta_region)))));
    pw_stream_update_params(s->stream, params, 3);
  }

  // The buffers are memfds of the producer's own, as a compositor's are.
  static void on_add_buffer(void* self, pw_buffer* buffer) {
    auto* s = static_cast<State*>(self);
    spa_data& d = buffer->buffer->datas[0];
    d.maxsize = s->stride * s->height;
    d.type = SPA_DATA_MemFd;
    d.flags = SPA_DATA_FLAG_READWRITE;
    d.fd = memfd_create("dirudo-test-video", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (d.fd < 0) return;
    d.mapoffset = 0;
    // A new memfd is empty, and touching mapped pages beyond the end of the file raises SIGBUS, so
    // it gets its full size before anything is drawn.
    if (ftruncate(d.fd, d.maxsize) < 0) return;
    void* data = mmap(nullptr, d.maxsize, PROT_READ | PROT_WRITE, MAP_SHARED, d.fd, 0);
    // MAP_FAILED is not null; turning it into null lets send and on_remove_buffer recognise a
    // buffer without memory by one test.
    d.data = data == MAP_FAILED ? nullptr : data;
  }

  static void on_remove_buffer(void*, pw_buffer* buffer) {
    spa_data& d = buffer->buffer->datas[0];
    if (d.data != nullptr) munmap(d.data, d.maxsize);
    if (d.fd >= 0) close(static_cast<int>(d.fd));
    d.data = nullptr;
    d.fd = -1;
  }
};

namespace {

// The listener keeps a pointer to this table instead of a copy, so the table has to live as long
// as the stream listens. The version tells PipeWire which members the struct has.
const pw_stream_events kEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = &VideoProducer::State::on_state;
  e.param_changed = &VideoProducer::State::on_param_changed;
  e.add_buffer = &VideoProducer::State::on_add_buffer;
  e.remove_buffer = &VideoProducer::State::on_remove_buffer;
  return e;
}();

// Holds the loop's lock for a scope, so that it is also released when an exception leaves the
// block, as the constructor's connection error does.
class Locked {
 public:
  explicit Locked(pw_thread_loop* loop) : loop_(loop) { pw_thread_loop_lock(loop_); }
  ~Locked() { pw_thread_loop_unlock(loop_); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pw_thread_loop* loop_;
};

// Polls `ready` under the loop's lock until it holds or `limit` passes.
template <class Ready>
bool wait_until(pw_thread_loop* loop, std::chrono::milliseconds limit, Ready ready) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      // The lock is held for the test only. Keeping it during the sleep would block the loop's
      // thread, whose callbacks bring about the change being waited for. The test comes before the
      // deadline check, so even a zero limit gets one try.
      Locked lock(loop);
      if (ready()) return true;
    }
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace

VideoProducer::VideoProducer(spa_video_format format, std::uint32_t width, std::uint32_t height)
    : state_(new State) {
  pw_init(nullptr, nullptr);
  state_->width = width;
  state_->height = height;
  // Four bytes per pixel without row padding, so the given format has to be a 4-byte one.
  state_->stride = width * 4;
  loop_ = pw_thread_loop_new("test-producer", nullptr);
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_), nullptr, 0);
  pw_thread_loop_start(loop_);
  {
    // The loop's thread is already running, so connecting and setting up the stream need its lock.
    Locked lock(loop_);
    core_ = pw_context_connect(context_, nullptr, 0);
    if (core_ == nullptr) {
      throw std::runtime_error("the test producer cannot connect to PipeWire");
    }
    // A screen cast's stream, as the compositors name theirs.
    stream_ = pw_stream_new(core_, "dirudo test window",
                            pw_properties_new(PW_KEY_MEDIA_CLASS, "Stream/Output/Video",
                                              PW_KEY_MEDIA_TYPE, "Video", nullptr));
    state_->stream = stream_;
    pw_stream_add_listener(stream_, &state_->listener, &kEvents, state_);
    std::uint8_t storage[1024];
    spa_pod_builder b = SPA_POD_BUILDER_INIT(storage, sizeof storage);
    spa_rectangle size{width, height};
    // A rate of 0/1 means a variable frame rate: pictures come when send is called.
    spa_fraction rate{0, 1};
    // Each property has a single value and no alternatives, so a consumer has to accept exactly
    // this format and size.
    const spa_pod* params[1] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat,
        SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw),
        SPA_FORMAT_VIDEO_format, SPA_POD_Id(format),
        SPA_FORMAT_VIDEO_size, SPA_POD_Rectangle(&size),
        SPA_FORMAT_VIDEO_framerate, SPA_POD_Fraction(&rate)))};
    // The driver flag lets this stream set the pace of the graph, and the allocation flag makes
    // the producer supply the memory, which on_add_buffer does.
    pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY,
                      static_cast<pw_stream_flags>(PW_STREAM_FLAG_DRIVER |
                                                   PW_STREAM_FLAG_ALLOC_BUFFERS),
                      params, 1);
  }
  const bool made = wait_until(loop_, std::chrono::seconds(10), [&] {
    node_id_ = pw_stream_get_node_id(stream_);
    return node_id_ != SPA_ID_INVALID || state_->state == PW_STREAM_STATE_ERROR;
  });
  // The wait also ends early on a stream error, so its success alone does not prove that there is
  // a node ID.
  if (!made || node_id_ == SPA_ID_INVALID) {
    std::string error;
    {
      Locked lock(loop_);
      error = state_->error;
    }
    throw std::runtime_error("PipeWire made no node for the test producer: " + error);
  }
}

VideoProducer::~VideoProducer() {
  // The order matters: the stream and connection go while the loop still exists, then the thread
  // is stopped without the lock held, since stopping joins it. The context uses the loop and goes
  // before it, and the state goes once no callback can run.
  remove();
  // Tests may join their helpers' threads.
  pw_thread_loop_stop(loop_);
  pw_context_destroy(context_);
  pw_thread_loop_destroy(loop_);
  delete state_;
}

void VideoProducer::remove() {
  Locked lock(loop_);
  // The null checks let a test remove the stream itself and the destructor call this again.
  // Afterwards send finds no stream and returns false when its limit passes.
  if (stream_ != nullptr) {
    spa_hook_remove(&state_->listener);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
    state_->stream = nullptr;
  }
  if (core_ != nullptr) {
    pw_core_disconnect(core_);
    core_ = nullptr;
  }
}

bool VideoProducer::send(const Pattern& pattern, std::optional<ProducedCrop> crop,
                         std::chrono::milliseconds limit) {
  pw_buffer* buffer = nullptr;
  wait_until(loop_, limit, [&] {
    // Nothing can be dequeued before a consumer has the stream running, or while the consumer
    // holds all the buffers; both are retried until the limit.
    if (stream_ == nullptr || state_->state != PW_STREAM_STATE_STREAMING) return false;
    buffer = pw_stream_dequeue_buffer(stream_);
    return buffer != nullptr;
  });
  if (buffer == nullptr) return false;
  Locked lock(loop_);
  spa_buffer* b = buffer->buffer;
  spa_data& d = b->datas[0];
  if (d.data == nullptr) {
    // A dequeued buffer has to go back even when nothing was drawn, or the stream would have one
    // fewer to use.
    pw_stream_queue_buffer(stream_, buffer);
    return false;
  }
  auto* rows = static_cast<std::uint8_t*>(d.data);
  for (std::uint32_t y = 0; y < state_->height; ++y) {
    for (std::uint32_t x = 0; x < state_->width; ++x) {
      // The pattern writes one pixel's four bytes. At width 640, pixel (3, 2) lies at 2 * 2560 + 3
      // * 4 = 5132. The widening to size_t keeps the offset from wrapping at 32 bits.
      pattern(x, y, rows + std::size_t{y} * state_->stride + std::size_t{x} * 4);
    }
  }
  if (auto* region = static_cast<spa_meta_region*>(
          spa_buffer_find_meta_data(b, SPA_META_VideoCrop, sizeof(spa_meta_region)))) {
    // An empty region marks no crop.
    const ProducedCrop c = crop.value_or(ProducedCrop{});
    // Written for uncropped pictures too: buffers are reused, and a region from an earlier picture
    // would otherwise still apply.
    region->region.position.x = c.x;
    region->region.position.y = c.y;
    region->region.size.width = c.width;
    region->region.size.height = c.height;
  } else if (crop) {
    // The buffer is returned before the throw, so the stream can go on after the failed call.
    pw_stream_queue_buffer(stream_, buffer);
    throw std::runtime_error("the consumer took no crop metadata");
  }
  // The chunk tells the consumer which part of the memory is valid: the whole picture, from its
  // first byte.
  d.chunk->offset = 0;
  d.chunk->size = state_->stride * state_->height;
  d.chunk->stride = static_cast<std::int32_t>(state_->stride);
  d.chunk->flags = 0;
  // A driving output stream sends what is queued.
  pw_stream_queue_buffer(stream_, buffer);
  // True means the picture was queued, not that the consumer has read it.
  return true;
}

}  // namespace dirudo::testing
