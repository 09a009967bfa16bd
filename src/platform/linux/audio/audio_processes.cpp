#include "platform/linux/audio/audio_processes.hpp"

#include <charconv>
#include <string_view>

#include "platform/linux/process/host_pid.hpp"
#include "platform/linux/process/identity_table.hpp"

namespace dirudo::platform::linux_backend {

namespace {

std::string property(const Properties& properties, std::string_view key) {
  const std::optional<std::string_view> value = properties.find(key);
  return value ? std::string(*value) : std::string();
}

pid_t parse_pid(std::optional<std::string_view> text) {
  if (!text) return 0;
  long value = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  if (error != std::errc() || end != text->data() + text->size() || value <= 0 ||
      value > 0x7fffffff) {
    return 0;
  }
  return static_cast<pid_t>(value);
}

}  // namespace

bool is_peak_detect(const MirroredStream& stream) {
  // PulseAudio converts a level meter's stream with its "peaks" resampler;
  // PipeWire says "PipeWire" for every stream and marks the stream itself.
  return stream.resample_method == "peaks" ||
         stream.properties.find("resample.peaks") == std::optional<std::string_view>("true");
}

bool records_input(const MirroredStream& recording, const MirrorState& state) {
  if (recording.corked || is_peak_detect(recording)) return false;
  const auto source = state.sources.find(recording.device);
  return source == state.sources.end() || source->second.monitor_of_sink == PA_INVALID_INDEX;
}

ClientProcess resolve_client_process(const ProcRoot& proc, const Properties& properties) {
  // The pid the client gives. PipeWire's pipewire.sec.pid comes from the
  // socket, but behind its pulse server the peer is the pulse server itself:
  // it names the app only for native PipeWire clients.
  pid_t pid = parse_pid(properties.find("application.process.id"));
  if (pid == 0 && properties.find("client.api") != "pipewire-pulse") {
    pid = parse_pid(properties.find("pipewire.sec.pid"));
  }

  ProcessFacts facts;
  facts.flatpak_app_id = property(properties, "pipewire.access.portal.app_id");
  facts.application_id = property(properties, "application.id");
  facts.binary = property(properties, "application.process.binary");

  // A sandboxed app gives its ID inside the sandbox: take it to the host's.
  pid = host_process_id(proc, {pid, facts.flatpak_app_id, facts.binary});

  ClientProcess process;
  if (pid > 0) {
    process.pid = launcher_process(proc, pid);
    if (facts.flatpak_app_id.empty()) {
      const Field<std::string> flatpak = read_flatpak_app_id(proc, pid);
      if (flatpak.is_ok()) facts.flatpak_app_id = flatpak.value;
    }
    const Field<std::string> executable = read_executable_name(proc, process.pid);
    if (executable.is_ok()) facts.executable = executable.value;
    const Field<std::string> command_line = read_command_line(proc, process.pid);
    if (command_line.is_ok()) facts.first_argument = first_argument_name(command_line.value);
  }
  if (const std::optional<AppIdentity> app = identify_app(facts)) {
    process.bundle_id = std::string(app->bundle_id);
  }
  return process;
}

LinuxAudioProcesses::LinuxAudioProcesses(std::shared_ptr<AudioMirror> mirror, ProcRoot proc)
    : mirror_(std::move(mirror)), proc_(std::move(proc)) {}

ClientProcess LinuxAudioProcesses::client_process(const MirrorState& state,
                                                         std::uint32_t client,
                                                         const Properties& stream_properties) {
  if (const auto known = clients_.find(client); known != clients_.end()) return known->second;
  const auto mirrored = state.clients.find(client);
  if (mirrored == state.clients.end()) {
    // The client's own entry is still on its way: go by the stream's copy of
    // the client's properties, and ask again next time.
    return resolve_client_process(proc_, stream_properties);
  }
  return clients_.emplace(client, resolve_client_process(proc_, mirrored->second.properties))
      .first->second;
}

std::vector<AudioObjectId> LinuxAudioProcesses::read_process_object_list() {
  mirror_->start();
  const std::shared_ptr<const MirrorState> state = mirror_->snapshot();

  std::lock_guard lock(mutex_);
  if (state->generation != generation_) {
    // Indices start afresh with every connection.
    clients_.clear();
    generation_ = state->generation;
  }
  std::erase_if(clients_, [&](const auto& c) { return !state->clients.contains(c.first); });

  std::map<ProcessKey, Entry> current;
  auto visit = [&](const MirroredStream& stream, bool recording) {
    // Streams of server modules have no client; ours are not an app's.
    if (stream.client == PA_INVALID_INDEX || stream.client == state->own_client_index) return;
    const ClientProcess process = client_process(*state, stream.client, stream.properties);
    const ProcessKey key = process.pid > 0 ? ProcessKey{process.pid}
                                           : -static_cast<ProcessKey>(stream.client) - 1;
    auto [it, added] = current.try_emplace(key);
    if (added) it->second = Entry{key, process, false};
    if (recording && records_input(stream, *state)) it->second.running_input = true;
  };
  for (const auto& [index, stream] : state->recordings) visit(stream, true);
  for (const auto& [index, stream] : state->playbacks) visit(stream, false);

  std::map<ProcessKey, AudioObjectId> ids;
  std::map<AudioObjectId, Entry> entries;
  for (auto& [key, entry] : current) {
    const auto known = ids_.find(key);
    AudioObjectId id = 0;
    if (known != ids_.end()) {
      id = known->second;
    } else {
      id = next_id_++;
      if (next_id_ == 0) next_id_ = 1;  // 0 reads as "not filled"
    }
    ids.emplace(key, id);
    entries.emplace(id, std::move(entry));
  }
  ids_ = std::move(ids);
  entries_ = std::move(entries);

  std::vector<AudioObjectId> list;
  list.reserve(entries_.size());
  for (const auto& [id, entry] : entries_) list.push_back(id);  // oldest process first
  return list;
}

std::optional<std::string> LinuxAudioProcesses::read_bundle_id(AudioObjectId id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  if (it == entries_.end()) return std::nullopt;
  return it->second.process.bundle_id;
}

std::uint32_t LinuxAudioProcesses::read_is_running_input(AudioObjectId id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  return it != entries_.end() && it->second.running_input ? 1 : 0;
}

std::int32_t LinuxAudioProcesses::read_pid(AudioObjectId id) {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(id);
  return it == entries_.end() ? 0 : it->second.process.pid;
}

}  // namespace dirudo::platform::linux_backend
