#include "platform/linux/audio/record_stream.hpp"

#include <pulse/error.h>
#include <pulse/stream.h>

#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace dirudo::platform::linux_backend {

namespace {

bool settled(pa_stream_state_t state) {
  return state == PA_STREAM_READY || state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED;
}

}  // namespace

struct RecordStream::Shared {
  // Under the mainloop lock.
  pa_stream* stream = nullptr;
  StreamReader reader;
  bool delivering = false;  // between start and stop; before and after, data is dropped
  std::size_t batch_bytes = 0;  // what a read waits for: the fragment asked for
  // The pieces of one read, joined: the reader is called once per fragment,
  // not once per piece the server sent (a monitor sends each block its sink
  // renders, often a few milliseconds), so converting, queueing and waking
  // the thread that collects the chunks happen once per fragment. Holes are
  // zeros in it. Keeps its capacity between reads.
  std::vector<char> batch;
  std::string moving_to;  // the source last asked for

  // The state for the thread that waits for readiness.
  std::mutex mutex;
  std::condition_variable changed;
  pa_stream_state_t state = PA_STREAM_UNCONNECTED;
  int error = 0;

  // Hands everything readable to the reader, a fragment (or a piece more)
  // per call, the rest at the end. Mainloop lock held.
  void read_all() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (stream != nullptr && pa_stream_peek(stream, &data, &bytes) == 0 && bytes > 0) {
      if (delivering && reader) {
        if (data == nullptr) {
          batch.resize(batch.size() + bytes, 0);
        } else {
          const auto* piece = static_cast<const char*>(data);
          batch.insert(batch.end(), piece, piece + bytes);
        }
        if (batch.size() >= batch_bytes) hand_over();
      }
      pa_stream_drop(stream);
    }
    hand_over();
  }

  void hand_over() {
    if (batch.empty()) return;
    if (delivering && reader) reader(batch.data(), batch.size());
    batch.clear();
  }

  // Disconnects and lets go of the stream. Mainloop lock held.
  void close() {
    delivering = false;
    reader = nullptr;
    if (stream == nullptr) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }

  static void on_state(pa_stream* s, void* userdata) {
    auto* self = static_cast<Shared*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(s);
    const int error = state == PA_STREAM_FAILED ? pa_context_errno(pa_stream_get_context(s)) : 0;
    {
      std::lock_guard lock(self->mutex);
      self->state = state;
      if (error != 0) self->error = error;
    }
    self->changed.notify_all();
  }

  // `readable` is what the stream holds now.
  static void on_read(pa_stream*, std::size_t readable, void* userdata) {
    auto* self = static_cast<Shared*>(userdata);
    // A monitor hands on each piece its sink renders, often a few
    // milliseconds; taking them a fragment at a time keeps the cost per
    // second of converting and queueing low.
    if (self->delivering && readable < self->batch_bytes) return;
    self->read_all();
  }
};

namespace {

// Moves the stream to the source the defaults now name. Runs on the
// mainloop thread with the lock held.
class DefaultFollower final : public PulseObserver {
 public:
  DefaultFollower(std::shared_ptr<RecordStream::Shared> shared,
                  std::function<std::string(const ServerInfo&)> pick)
      : shared_(std::move(shared)), pick_(std::move(pick)) {}

  void on_server_info(const ServerInfo& info) override {
    pa_stream* s = shared_->stream;
    if (s == nullptr || pa_stream_get_state(s) != PA_STREAM_READY) return;
    const std::string target = pick_(info);
    if (target.empty() || target == shared_->moving_to) return;
    const char* now = pa_stream_get_device_name(s);
    if (now != nullptr && target == now) return;
    shared_->moving_to = target;
    pa_operation* op = pa_context_move_source_output_by_name(
        pa_stream_get_context(s), pa_stream_get_index(s), target.c_str(), nullptr, nullptr);
    if (op != nullptr) pa_operation_unref(op);
  }

 private:
  std::shared_ptr<RecordStream::Shared> shared_;
  std::function<std::string(const ServerInfo&)> pick_;
};

}  // namespace

std::size_t delivery_bytes(const pa_sample_spec& spec) {
  const auto usec = std::chrono::duration_cast<std::chrono::microseconds>(kDeliveryPeriod);
  return pa_usec_to_bytes(static_cast<pa_usec_t>(usec.count()), &spec);
}

std::string server_error_text(int code) {
  const char* text = pa_strerror(code);
  return text != nullptr ? text : "error " + std::to_string(code);
}

RecordStream::RecordStream(std::shared_ptr<PulseConnection> connection,
                           std::shared_ptr<Shared> shared, pa_sample_spec spec)
    : connection_(std::move(connection)), shared_(std::move(shared)), spec_(spec) {}

std::variant<std::unique_ptr<RecordStream>, StreamFailure> RecordStream::open(
    std::shared_ptr<PulseConnection> connection, const RecordRequest& request,
    std::chrono::milliseconds limit) {
  auto shared = std::make_shared<Shared>();
  std::optional<StreamFailure> refused = connection->locked([&](pa_context* context)
                                                                -> std::optional<StreamFailure> {
    if (context == nullptr) return StreamFailure{PA_ERR_CONNECTIONREFUSED, "not connected"};
    const pa_channel_map* map = request.channel_map ? &*request.channel_map : nullptr;
    pa_stream* s = pa_stream_new(context, request.name.c_str(), &request.spec, map);
    if (s == nullptr) {
      const int code = pa_context_errno(context);
      return StreamFailure{code, server_error_text(code)};
    }
    shared->stream = s;
    shared->batch_bytes = request.fragment_bytes;
    pa_stream_set_state_callback(s, &Shared::on_state, shared.get());
    pa_stream_set_read_callback(s, &Shared::on_read, shared.get());
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = static_cast<std::uint32_t>(-1);
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // The server's own fragment is seconds long; a small one keeps the
    // recording current and its tail short.
    attr.fragsize = request.fragment_bytes != 0 ? static_cast<std::uint32_t>(request.fragment_bytes)
                                                : static_cast<std::uint32_t>(-1);
    // Not corked: starting only opens delivery, with no round trip to the
    // server; what arrives before it is dropped. No ADJUST_LATENCY: the
    // fragment bounds this stream's latency without driving the whole device
    // (and every other client of it) to wake up that often.
    const auto flags = PA_STREAM_NOFLAGS;
    if (pa_stream_connect_record(s, request.source.c_str(), &attr, flags) < 0) {
      const int code = pa_context_errno(context);
      shared->close();
      return StreamFailure{code, server_error_text(code)};
    }
    return std::nullopt;
  });
  if (refused) return *refused;

  int error = 0;
  bool ready = false;
  {
    std::unique_lock lock(shared->mutex);
    shared->changed.wait_for(lock, limit, [&] { return settled(shared->state); });
    ready = shared->state == PA_STREAM_READY;
    error = shared->error;
  }
  if (!ready) {
    connection->locked([&](pa_context*) { shared->close(); });
    if (error != 0) return StreamFailure{error, server_error_text(error)};
    return StreamFailure{PA_ERR_TIMEOUT, "the sound server did not answer in time"};
  }
  const pa_sample_spec spec = connection->locked([&](pa_context*) {
    const pa_sample_spec* given =
        shared->stream != nullptr ? pa_stream_get_sample_spec(shared->stream) : nullptr;
    return given != nullptr ? *given : request.spec;
  });
  return std::unique_ptr<RecordStream>(new RecordStream(std::move(connection), shared, spec));
}

RecordStream::~RecordStream() {
  if (follower_) connection_->remove_observer(follower_);
  connection_->locked([&](pa_context*) { shared_->close(); });
}

std::string RecordStream::device_name() const {
  return connection_->locked([&](pa_context*) -> std::string {
    if (shared_->stream == nullptr) return {};
    const char* name = pa_stream_get_device_name(shared_->stream);
    return name != nullptr ? name : "";
  });
}

bool RecordStream::alive() const {
  return connection_->locked([&](pa_context*) {
    return shared_->stream != nullptr && pa_stream_get_state(shared_->stream) == PA_STREAM_READY;
  });
}

void RecordStream::set_reader(StreamReader reader) {
  connection_->locked([&](pa_context*) { shared_->reader = std::move(reader); });
}

std::optional<StreamFailure> RecordStream::start() {
  return connection_->locked([&](pa_context*) -> std::optional<StreamFailure> {
    pa_stream* s = shared_->stream;
    if (s == nullptr || pa_stream_get_state(s) != PA_STREAM_READY) {
      return StreamFailure{PA_ERR_CONNECTIONTERMINATED,
                           server_error_text(PA_ERR_CONNECTIONTERMINATED)};
    }
    shared_->read_all();  // what came before the start is not the recording's
    shared_->delivering = true;
    return std::nullopt;
  });
}

void RecordStream::drain_and_stop() {
  connection_->locked([&](pa_context*) {
    shared_->read_all();
    shared_->delivering = false;
    shared_->reader = nullptr;
  });
}

void RecordStream::follow_default(std::function<std::string(const ServerInfo&)> pick) {
  if (follower_) connection_->remove_observer(follower_);
  follower_ = std::make_shared<DefaultFollower>(shared_, std::move(pick));
  connection_->add_observer(follower_);
}

}  // namespace dirudo::platform::linux_backend
