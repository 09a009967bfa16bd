#include "platform/linux/audio/audio_mirror.hpp"

#include <pulse/introspect.h>
#include <pulse/proplist.h>

#include <algorithm>

namespace dirudo::platform::linux_backend {

Properties::Properties(std::vector<std::pair<std::string, std::string>> entries)
    : entries_(std::move(entries)) {
  std::sort(entries_.begin(), entries_.end());
}

std::optional<std::string_view> Properties::find(std::string_view key) const {
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const auto& entry, std::string_view k) { return entry.first < k; });
  if (it == entries_.end() || it->first != key) return std::nullopt;
  return std::string_view(it->second);
}

namespace {

Properties copy_properties(const pa_proplist* list) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (!list) return Properties{};
  void* state = nullptr;
  while (const char* key = pa_proplist_iterate(list, &state)) {
    // Binary properties (icons, ...) are of no use here.
    if (const char* value = pa_proplist_gets(list, key)) entries.emplace_back(key, value);
  }
  return Properties(std::move(entries));
}

}  // namespace

// Lives on the mainloop thread: every method but published() runs there
// with the mainloop lock held. Each finished reply publishes a fresh
// immutable copy for readers.
class AudioMirror::Observer final : public PulseObserver {
 public:
  std::shared_ptr<const MirrorState> published() const {
    std::lock_guard lock(mutex_);
    return published_;
  }

  void on_ready(pa_context* c) override {
    forget_finished();
    const std::uint64_t generation = state_.generation + 1;
    state_ = MirrorState{};
    state_.connected = true;
    state_.generation = generation;
    state_.own_client_index = pa_context_get_index(c);
    // Sources first: a recording's source tells whether it is a monitor.
    track(pa_context_get_source_info_list(c, &source_reply, this));
    track(pa_context_get_client_info_list(c, &client_reply, this));
    track(pa_context_get_source_output_info_list(c, &recording_reply, this));
    track(pa_context_get_sink_input_info_list(c, &playback_reply, this));
    publish();
  }

  void on_event(pa_context* c, pa_subscription_event_type_t type, std::uint32_t index) override {
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    const bool removed = (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_REMOVE;
    switch (facility) {
      case PA_SUBSCRIPTION_EVENT_CLIENT:
        if (removed) erase(state_.clients, index);
        else track(pa_context_get_client_info(c, index, &client_reply, this));
        break;
      case PA_SUBSCRIPTION_EVENT_SOURCE_OUTPUT:
        if (removed) erase(state_.recordings, index);
        else track(pa_context_get_source_output_info(c, index, &recording_reply, this));
        break;
      case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        if (removed) erase(state_.playbacks, index);
        else track(pa_context_get_sink_input_info(c, index, &playback_reply, this));
        break;
      case PA_SUBSCRIPTION_EVENT_SOURCE:
        if (removed) erase(state_.sources, index);
        else track(pa_context_get_source_info_by_index(c, index, &source_reply, this));
        break;
      default:
        break;
    }
  }

  void on_lost() override {
    // The lost context cancelled its replies itself.
    forget_finished();
    const std::uint64_t generation = state_.generation;
    state_ = MirrorState{};
    state_.generation = generation;
    publish();
  }

  // Called on the mainloop thread when the mirror goes away.
  void detach() {
    for (pa_operation* op : pending_) {
      pa_operation_cancel(op);
      pa_operation_unref(op);
    }
    pending_.clear();
  }

 private:
  template <class Map>
  void erase(Map& map, std::uint32_t index) {
    if (map.erase(index) > 0) publish();
  }

  void track(pa_operation* op) {
    forget_finished();
    if (op) pending_.push_back(op);
  }

  void forget_finished() {
    std::erase_if(pending_, [](pa_operation* op) {
      if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) return false;
      pa_operation_unref(op);
      return true;
    });
  }

  void publish() {
    auto copy = std::make_shared<const MirrorState>(state_);
    std::lock_guard lock(mutex_);
    published_ = std::move(copy);
  }

  // Each list or single reply ends with eol > 0 (eol < 0: the object is
  // already gone); the picture is published then, once per reply.
  static void client_reply(pa_context*, const pa_client_info* i, int eol, void* self) {
    auto& o = *static_cast<Observer*>(self);
    if (eol != 0) return o.publish_if(eol > 0);
    o.state_.clients[i->index] = MirroredClient{copy_properties(i->proplist)};
    o.dirty_ = true;
  }

  static void recording_reply(pa_context*, const pa_source_output_info* i, int eol, void* self) {
    auto& o = *static_cast<Observer*>(self);
    if (eol != 0) return o.publish_if(eol > 0);
    o.state_.recordings[i->index] =
        MirroredStream{i->client, i->source, i->corked != 0,
                       i->resample_method ? i->resample_method : "", copy_properties(i->proplist)};
    o.dirty_ = true;
  }

  static void playback_reply(pa_context*, const pa_sink_input_info* i, int eol, void* self) {
    auto& o = *static_cast<Observer*>(self);
    if (eol != 0) return o.publish_if(eol > 0);
    o.state_.playbacks[i->index] =
        MirroredStream{i->client, i->sink, i->corked != 0,
                       i->resample_method ? i->resample_method : "", copy_properties(i->proplist)};
    o.dirty_ = true;
  }

  static void source_reply(pa_context*, const pa_source_info* i, int eol, void* self) {
    auto& o = *static_cast<Observer*>(self);
    if (eol != 0) return o.publish_if(eol > 0);
    o.state_.sources[i->index] = MirroredSource{i->name ? i->name : "", i->monitor_of_sink};
    o.dirty_ = true;
  }

  void publish_if(bool finished) {
    if (!finished || !dirty_) return;
    dirty_ = false;
    publish();
  }

  // Mainloop thread only.
  MirrorState state_;
  bool dirty_ = false;
  std::vector<pa_operation*> pending_;

  mutable std::mutex mutex_;
  std::shared_ptr<const MirrorState> published_ = std::make_shared<const MirrorState>();
};

std::shared_ptr<AudioMirror> AudioMirror::process_mirror() {
  static auto* const mirror = new std::shared_ptr<AudioMirror>(
      std::make_shared<AudioMirror>(PulseConnection::process_connection()));
  return *mirror;
}

AudioMirror::AudioMirror(std::shared_ptr<PulseConnection> connection)
    : connection_(std::move(connection)), observer_(std::make_shared<Observer>()) {}

AudioMirror::~AudioMirror() {
  // The observer outlives this object until the mainloop has let it go.
  connection_->remove_observer(observer_);
  auto detach = [observer = observer_](pa_context*) { observer->detach(); };
  if (connection_->in_mainloop_thread()) {
    detach(nullptr);
  } else {
    connection_->post(std::move(detach));
  }
}

void AudioMirror::start() {
  std::call_once(started_, [this] {
    connection_->add_observer(observer_);
    connection_->start();
  });
}

std::shared_ptr<const MirrorState> AudioMirror::snapshot() const { return observer_->published(); }

}  // namespace dirudo::platform::linux_backend
