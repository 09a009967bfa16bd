/*
 * Plays a scripted sound source to the capturing side as if a tap device or a microphone delivered
 * it. A start call marks the callback slot as running, makes a stop channel and spawns a detached
 * thread, which waits on the clock until a buffer is due, renders it from its frame number and
 * hands it to the callback under the slot's lock. Stopping clears the running flag under that same
 * lock and then releases the handle, so no caller joins a thread. The threads hold copies or
 * shared pointers and may outlive the object that started them. Scripted failures are read at the
 * time of the call.
 */
#include "platform/sim/sim_audio.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <utility>
#include <vector>

#include "platform/common/soxr_converter.hpp"
#include "platform/os_version.hpp"
#include "support/spawn.hpp"

namespace dirudo::platform::sim {

namespace {

// Paces and renders the tap only when the scenario's rate is not positive; tap_format() still
// reports the scenario's own rate.
constexpr double kDefaultTapRate = 48000;
constexpr std::int32_t kBadObject = 560947818;  // '!obj', the platform's answer to a bad ID

double seconds(support::Duration d) { return std::chrono::duration<double>(d).count(); }

// The source's value at one frame of the timeline (frame 0 is timeline time
// 0), for one channel; full scale is ±1.
class SourceRenderer {
 public:
  SourceRenderer(SimSource source, double rate) : source_(std::move(source)), rate_(rate) {
    // The clip's start is rounded to a whole frame once, so it cannot jitter between buffers: from
    // = 0.5 s at 48000 Hz is frame 24000.
    if (source_.wav) wav_start_ = std::llround(source_.wav->from * rate_);
  }

  // Depends on nothing but its arguments, so a player may start at any frame and two players agree
  // on the same frame. Tones sound alike in every channel. The sum is not limited here and may
  // pass ±1 when sources overlap.
  float sample(std::uint64_t frame, std::uint32_t channel) const {
    const double t = static_cast<double>(frame) / rate_;
    double v = 0;
    for (const SimTone& tone : source_.tones) {
      // Half-open interval: of two tones that meet at 2.0 s, only the second sounds at exactly 2.0
      // s.
      if (t < tone.from || t >= tone.until) continue;
      // Phase counts from the tone's own start, so each tone begins at zero whatever its place on
      // the timeline.
      v += tone.amplitude * std::sin(2 * std::numbers::pi * tone.frequency * (t - tone.from));
    }
    if (source_.wav) {
      const auto& clip = *source_.wav;
      // Signed on purpose: a frame before the clip gives a negative index that the range check
      // rejects, where an unsigned difference would wrap to a huge number.
      const std::int64_t index = static_cast<std::int64_t>(frame) - wav_start_;
      // Interleaved samples to whole frames; the division drops an incomplete last frame, which
      // keeps the read below inside the vector.
      const auto frames = static_cast<std::int64_t>(clip.samples->size() / clip.channels);
      if (index >= 0 && index < frames) {
        // Spare output channels wrap around the clip's: a mono clip feeds all of them, and a
        // stereo clip on four channels gives 0, 1, 0, 1. One clip frame is used per output frame,
        // with no rate conversion.
        const std::size_t at = static_cast<std::size_t>(index) * clip.channels + channel % clip.channels;
        v += (*clip.samples)[at] / 32768.0;
      }
    }
    return static_cast<float>(v);
  }

 private:
  SimSource source_;
  double rate_;
  std::int64_t wav_start_ = 0;
};

// Plays buffers of `frames` frames from `first_frame` on, each handed to
// `deliver` once its last frame's time has passed on the clock, until the
// stop signal comes or `deliver` answers false. Falling behind (a slow
// machine) it delivers back to back until it has caught up.
void play(const std::shared_ptr<const support::Clock>& clock, support::StopReceiver stop,
          double rate, std::uint32_t frames, std::uint64_t first_frame,
          const std::function<bool(std::uint64_t frame, std::uint32_t frames)>& deliver) {
  // Each due time is worked out from this start and the total frame count, not from the previous
  // wait, so late wake-ups do not add up. With 480 frames at 48000 Hz the third buffer is due 30
  // ms after the start, however late the second was.
  const support::Duration start = clock->now();
  std::uint64_t done = 0;
  for (;;) {
    done += frames;
    const auto due = start + std::chrono::duration_cast<support::Duration>(
                                 std::chrono::duration<double>(static_cast<double>(done) / rate));
    // A due time already past becomes a zero wait, which still looks at the stop signal, so a
    // player that is catching up can be stopped.
    const support::Duration wait = std::max(due - clock->now(), support::Duration(0));
    if (stop.wait(*clock, wait)) return;
    // `done` already includes this buffer, so its size is taken off again: with first_frame 1000
    // and 480 frames, the second call gets frame 1480.
    if (!deliver(first_frame + done - frames, frames)) return;
  }
}

// Counts the thread for as long as it runs.
struct ThreadCount {
  // Runs on the starting thread, as part of building the lambda's captures, so the count is up
  // before the start call returns.
  explicit ThreadCount(std::shared_ptr<SimAudioCounters> c) : counters(std::move(c)) {
    counters->made(&SimAudioCounts::playing_threads);
  }
  // The source is left with a null pointer, so however often the lambda is moved on its way to the
  // thread, only the final owner counts down.
  ThreadCount(ThreadCount&& other) noexcept : counters(std::move(other.counters)) {}
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;
  ThreadCount& operator=(ThreadCount&&) = delete;
  ~ThreadCount() {
    if (counters) counters->gone(&SimAudioCounts::playing_threads);
  }
  std::shared_ptr<SimAudioCounters> counters;
};

// The timeline frame that falls on the present moment: 1.5 s after the origin at 16000 Hz is frame
// 24000. A clock reading before the origin counts as 0, since a negative value cannot become an
// unsigned frame.
std::uint64_t frame_at(const support::Clock& clock, support::Duration origin, double rate) {
  const double t = std::max(0.0, seconds(clock.now() - origin));
  return static_cast<std::uint64_t>(std::llround(t * rate));
}

// Counts a converter for as long as it exists.
class CountedConverter final : public AudioConverter {
 public:
  CountedConverter(std::unique_ptr<AudioConverter> inner, std::shared_ptr<SimAudioCounters> counters)
      : inner_(std::move(inner)), counters_(std::move(counters)) {
    counters_->made(&SimAudioCounts::converters);
  }
  ~CountedConverter() override { counters_->gone(&SimAudioCounts::converters); }
  CountedConverter(const CountedConverter&) = delete;
  CountedConverter& operator=(const CountedConverter&) = delete;
  std::int32_t fill(const ConverterInputProc& input, std::span<std::int16_t> out,
                    std::uint32_t& frames_produced) override {
    return inner_->fill(input, out, frames_produced);
  }

 private:
  std::unique_ptr<AudioConverter> inner_;
  std::shared_ptr<SimAudioCounters> counters_;
};

// ---- microphone engine -----------------------------------------------------

class SimMicEngine final : public MicEngine {
 public:
  // `origin` is the microphone's, not the moment this engine opens, so an engine opened later
  // joins the script where it has got to.
  SimMicEngine(std::shared_ptr<const SimMicrophoneInput> input,
               std::shared_ptr<const SimMicrophone::Failures> failures,
               std::shared_ptr<const support::Clock> clock,
               std::shared_ptr<SimAudioCounters> counters, support::Duration origin)
      : input_(std::move(input)), failures_(std::move(failures)), clock_(std::move(clock)),
        counters_(std::move(counters)), origin_(origin) {
    counters_->made(&SimAudioCounts::engines);
  }
  ~SimMicEngine() override {
    // Both calls do nothing when there is nothing to undo, so the counters stay right whether or
    // not the owner has cleaned up first.
    remove_tap();
    stop();
    counters_->gone(&SimAudioCounts::engines);
  }
  SimMicEngine(const SimMicEngine&) = delete;
  SimMicEngine& operator=(const SimMicEngine&) = delete;

  std::optional<MicFormat> input_format() override {
    if (failures_->get().no_input_format) return std::nullopt;
    return MicFormat{input_->sample_rate, input_->channels};
  }

  void install_tap(std::uint32_t buffer_frames, MicBlock block) override {
    std::lock_guard lock(slot_->mutex);
    // Replacing a callback is not counted again, because remove_tap() counts down once however
    // many were installed.
    if (!slot_->callback) counters_->made(&SimAudioCounts::installed_mic_taps);
    slot_->callback = std::move(block);
    // Read by start(), so a new size does not reach a player already running. Zero must not get
    // through: play() would never advance its frame count and would spin.
    buffer_frames_ = std::max<std::uint32_t>(buffer_frames, 1);
  }

  MicStartOutcome start() override {
    // The scripted failure is looked at before the running check, so it is reported even by an
    // engine that is already running, and that engine goes on playing.
    const SimMicFailures fail = failures_->get();
    switch (fail.start) {
      case SimMicStartFailure::Description:
        return {false, true, fail.start_description};
      case SimMicStartFailure::NilDescription:
        return {false, true, std::nullopt};
      case SimMicStartFailure::NoErrorObject:
        return {false, false, std::nullopt};
      case SimMicStartFailure::None:
        break;
    }
    // A second start succeeds without a second thread or a second count.
    if (player_.active()) return {true, false, std::nullopt};
    counters_->made(&SimAudioCounts::running_engines);
    {
      std::lock_guard lock(slot_->mutex);
      slot_->running = true;
    }
    // A device slower than 1 Hz runs but delivers nothing.
    const double rate = input_->sample_rate;
    auto [handle, receiver] = support::make_stop_channel();
    // Kept even when no thread follows, because stop() goes by this handle to count the engine as
    // no longer running.
    player_ = std::move(handle);
    // Written as a negation so that a NaN rate lands here too.
    if (!(rate >= 1)) return {true, false, std::nullopt};
    const std::uint32_t channels = std::max<std::uint32_t>(input_->channels, 1);
    const std::uint32_t frames = buffer_frames_;
    const std::uint64_t first = frame_at(*clock_, origin_, rate);
    // Captures no `this`: the engine may be destroyed while the thread is finishing. The slot is
    // shared, so that thread can still find out that it was stopped.
    support::spawn_detached([clock = clock_, slot = slot_, stop = std::move(receiver),
                             renderer = SourceRenderer(input_->source, rate), rate, channels,
                             frames, first, count = ThreadCount(counters_)]() mutable {
      // Allocated once and refilled for each delivery, so the callback must copy whatever it wants
      // to keep. The planes are never resized, which keeps the pointers to them valid.
      std::vector<std::vector<float>> planes(channels, std::vector<float>(frames));
      std::vector<const float*> pointers(channels);
      for (std::uint32_t c = 0; c < channels; ++c) pointers[c] = planes[c].data();
      play(clock, std::move(stop), rate, frames, first, [&](std::uint64_t frame, std::uint32_t n) {
        for (std::uint32_t c = 0; c < channels; ++c) {
          for (std::uint32_t i = 0; i < n; ++i) planes[c][i] = renderer.sample(frame + i, c);
        }
        // Rendering is done before the lock is taken, so remove_tap() and stop() wait for a
        // callback at most, not for the sine work.
        std::lock_guard lock(slot->mutex);
        if (!slot->running) return false;
        // With no tap installed the player keeps running and drops the buffer; a tap installed
        // later begins at the current frame. The lock is held during the call, so the callback
        // must not install or remove the tap, or start or stop the engine: the mutex is not
        // recursive.
        if (slot->callback) slot->callback(pointers.data(), n);
        return true;
      });
    });
    return {true, false, std::nullopt};
  }

  void remove_tap() override {
    std::lock_guard lock(slot_->mutex);
    if (!slot_->callback) return;
    slot_->callback = nullptr;
    counters_->gone(&SimAudioCounts::installed_mic_taps);
  }

  void stop() override {
    if (!player_.active()) return;
    {
      // The flag goes down before the handle is released. Once this lock has been held, a thread
      // that had already passed its wait finds the flag down and skips its delivery.
      std::lock_guard lock(slot_->mutex);
      slot_->running = false;
    }
    player_.release();  // the thread ends on its own; nobody waits for it
    counters_->gone(&SimAudioCounts::running_engines);
  }

 private:
  std::shared_ptr<const SimMicrophoneInput> input_;
  std::shared_ptr<const SimMicrophone::Failures> failures_;
  std::shared_ptr<const support::Clock> clock_;
  std::shared_ptr<SimAudioCounters> counters_;
  support::Duration origin_;
  std::shared_ptr<CallbackSlot<MicBlock>> slot_ = std::make_shared<CallbackSlot<MicBlock>>();
  // Stands when start() comes before any install_tap().
  std::uint32_t buffer_frames_ = 4096;
  support::StopHandle player_;
};

}  // namespace

// ---- system audio ----------------------------------------------------------

SimSystemAudio::SimSystemAudio(const ScenarioAudio& audio, std::shared_ptr<const support::Clock> clock,
                               std::shared_ptr<SimAudioCounters> counters)
    : output_(audio.system_output),
      clock_(std::move(clock)),
      counters_(std::move(counters)),
      origin_(clock_->now()),
      os_version_(audio.os_version),
      fail_(audio.system_output.fail) {}

// Takes mutex_ itself, so callers must ask before they lock it. They then act on one snapshot,
// even if the script changes meanwhile.
SimTapFailures SimSystemAudio::failures() const {
  std::lock_guard lock(mutex_);
  return fail_;
}

void SimSystemAudio::set_failures(const SimTapFailures& fail) {
  std::lock_guard lock(mutex_);
  fail_ = fail;
}

void SimSystemAudio::set_os_version(std::string version) {
  std::lock_guard lock(mutex_);
  os_version_ = std::move(version);
}

SimSystemAudio::~SimSystemAudio() {
  // Runs without mutex_: no other call may be in progress by now. Only players are stopped; taps,
  // devices and procs that were never destroyed stay in the live counts, where a test can see
  // them.
  for (auto& [id, entry] : io_procs_) stop_locked(entry);
}

CaptureSupport SimSystemAudio::capture_support() {
  // The scripted desktop is macOS-like: its product version decides.
  std::array<char, 64> buffer{};
  std::lock_guard lock(mutex_);
  // A shorter version is padded with zeros; one of 64 bytes or more is cut and fills the buffer
  // with no terminator.
  std::memcpy(buffer.data(), os_version_.data(), std::min(buffer.size(), os_version_.size()));
  return capture_support_for_version(parse_os_version(buffer));
}

StatusResult<AudioId> SimSystemAudio::create_process_tap(const TapDescription& description) {
  // A scripted failure uses up no ID, counts nothing and leaves the last description as it was.
  if (const SimTapFailures fail = failures(); fail.create_tap_status != 0) return {fail.create_tap_status, 0};
  std::lock_guard lock(mutex_);
  // One counter numbers taps, devices and procs alike, so an ID is never valid as two kinds. In a
  // fresh object the first tap is 1 with UID "sim-tap-1", its device 2 and its proc 3; 0 is what
  // failures return.
  const AudioId id = next_id_++;
  taps_[id] = "sim-tap-" + std::to_string(id);
  last_tap_ = description;
  counters_->made(&SimAudioCounts::taps);
  return {0, id};
}

std::optional<std::string> SimSystemAudio::read_tap_uid(AudioId tap) {
  if (const SimTapFailures fail = failures(); fail.no_tap_uid) return std::nullopt;
  std::lock_guard lock(mutex_);
  const auto it = taps_.find(tap);
  if (it == taps_.end()) return std::nullopt;
  return it->second;
}

// Needs no lock, as it reads only the constant output_. Stereo Float32 gives 4 × 2 = 8 bytes per
// frame and 32 bits per channel; the 16-bit type gives 4 and 16.
StreamFormat SimSystemAudio::tap_format() const {
  const bool is_float = output_.sample_type == SimSampleType::Float32;
  const std::uint32_t bytes = is_float ? 4 : 2;
  StreamFormat f;
  f.sample_rate = output_.sample_rate;
  f.format_id = kFormatLinearPcm;
  f.format_flags = (is_float ? kFormatFlagIsFloat : kFormatFlagIsSignedInteger) | kFormatFlagIsPacked;
  f.bytes_per_frame = bytes * output_.channels;
  f.bytes_per_packet = f.bytes_per_frame;
  f.frames_per_packet = 1;
  f.channels_per_frame = output_.channels;
  f.bits_per_channel = 8 * bytes;
  return f;
}

std::optional<StreamFormat> SimSystemAudio::read_tap_format(AudioId tap) {
  if (const SimTapFailures fail = failures(); fail.no_tap_format) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (!taps_.count(tap)) return std::nullopt;
  return tap_format();
}

StatusResult<AudioId> SimSystemAudio::create_aggregate_device(
    const AggregateDeviceDescription& description) {
  if (const SimTapFailures fail = failures(); fail.create_device_status != 0) return {fail.create_device_status, 0};
  std::lock_guard lock(mutex_);
  // The tap has to exist only at this moment; destroying it later leaves the device in place.
  const bool tap_known = std::any_of(taps_.begin(), taps_.end(), [&](const auto& tap) {
    return tap.second == description.tap_uid;
  });
  if (!tap_known) return {kBadObject, 0};
  const AudioId id = next_id_++;
  device_reads_[id] = 0;
  last_device_ = description;
  counters_->made(&SimAudioCounts::devices);
  return {0, id};
}

std::optional<std::uint32_t> SimSystemAudio::read_device_alive(AudioId device) {
  std::lock_guard lock(mutex_);
  const auto it = device_reads_.find(device);
  if (it == device_reads_.end() || fail_.alive_unreadable) return std::nullopt;
  // Counts successful reads per device, after the checks above, so unknown or unreadable ones do
  // not move the script on. With alive_from_read = 3 the first two reads give 0 and the third and
  // later ones give 1; unset, it stays 0.
  const std::uint32_t read = ++it->second;
  const auto& from = fail_.alive_from_read;
  return from && read >= *from ? 1u : 0u;
}

std::unique_ptr<AudioConverter> SimSystemAudio::create_converter(const StreamFormat& from,
                                                                 const StreamFormat& to) {
  if (const SimTapFailures fail = failures(); fail.no_converter) return nullptr;
  auto converter = make_soxr_converter(from, to);
  if (!converter) return nullptr;
  return std::make_unique<CountedConverter>(std::move(converter), counters_);
}

StatusResult<AudioId> SimSystemAudio::create_io_proc(AudioId device, IoProc proc) {
  if (const SimTapFailures fail = failures(); fail.create_io_proc_status != 0) return {fail.create_io_proc_status, 0};
  std::lock_guard lock(mutex_);
  if (!device_reads_.count(device)) return {kBadObject, 0};
  const AudioId id = next_id_++;
  // No slot lock is needed yet, since nothing else can reach the slot. `running` stays false until
  // start_device().
  IoProcEntry entry;
  entry.slot = std::make_shared<CallbackSlot<IoProc>>();
  entry.slot->callback = std::move(proc);
  io_procs_.emplace(id, std::move(entry));
  counters_->made(&SimAudioCounts::io_procs);
  return {0, id};
}

StatusResult<std::monostate> SimSystemAudio::start_device(AudioId device, AudioId io_proc) {
  if (const SimTapFailures fail = failures(); fail.start_status != 0) return {fail.start_status, {}};
  std::lock_guard lock(mutex_);
  const auto it = io_procs_.find(io_proc);
  if (it == io_procs_.end() || !device_reads_.count(device)) return {kBadObject, {}};
  IoProcEntry& entry = it->second;
  if (entry.player.active()) return {};

  const double rate = output_.sample_rate > 0 ? output_.sample_rate : kDefaultTapRate;
  // 10 ms at 44100 Hz is 441 frames. The minimum of 1 keeps play() advancing when buffer_ms rounds
  // to nothing.
  const std::uint32_t frames =
      std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(output_.buffer_ms * rate / 1000)));
  const StreamFormat format = tap_format();
  {
    // Lock order is mutex_ first, then the slot. The flag must be up before the thread exists, or
    // its first delivery would see it down and end the player.
    std::lock_guard slot_lock(entry.slot->mutex);
    entry.slot->running = true;
  }
  auto [handle, receiver] = support::make_stop_channel();
  entry.player = std::move(handle);
  counters_->made(&SimAudioCounts::running_devices);
  support::spawn_detached([clock = clock_, slot = entry.slot, stop = std::move(receiver),
                           renderer = SourceRenderer(output_.source, rate), rate, frames, format,
                           first = frame_at(*clock_, origin_, rate),
                           count = ThreadCount(counters_)]() mutable {
    const std::uint32_t channels = format.channels_per_frame;
    const bool is_float = (format.format_flags & kFormatFlagIsFloat) != 0;
    // One interleaved buffer reused for every delivery; the callback gets a pointer into it, good
    // only until it returns.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(frames) * format.bytes_per_frame);
    play(clock, std::move(stop), rate, frames, first, [&](std::uint64_t frame, std::uint32_t n) {
      for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t c = 0; c < channels; ++c) {
          const float v = renderer.sample(frame + i, c);
          unsigned char* at = bytes.data() + static_cast<std::size_t>(i) * format.bytes_per_frame;
          if (is_float) {
            std::memcpy(at + 4 * c, &v, 4);
          } else {
            // Clamping comes first because a sum beyond full scale would not fit 16 bits: 1.5
            // gives 32767 and -1 gives -32767. Float output is passed on unclamped.
            const auto s = static_cast<std::int16_t>(
                std::lrint(std::clamp(v, -1.0f, 1.0f) * 32767.0f));
            std::memcpy(at + 2 * c, &s, 2);
          }
        }
      }
      const AudioBuffer buffer{bytes.data(), n * format.bytes_per_frame, channels};
      std::lock_guard slot_lock(slot->mutex);
      if (!slot->running) return false;
      // Called under the slot's lock, so the callback must not call methods here that take mutex_:
      // a stop in progress holds mutex_ while it waits for this slot.
      if (slot->callback) slot->callback(std::span<const AudioBuffer>(&buffer, 1));
      return true;
    });
  });
  return {};
}

// Expects mutex_ to be held, except in the destructor. An entry that is not playing is left alone,
// so each start is counted down once.
void SimSystemAudio::stop_locked(IoProcEntry& entry) {
  if (!entry.player.active()) return;
  {
    std::lock_guard slot_lock(entry.slot->mutex);
    entry.slot->running = false;
  }
  entry.player.release();  // the thread ends on its own; nobody waits for it
  counters_->gone(&SimAudioCounts::running_devices);
}

// The proc ID alone finds the entry; an unknown one is ignored.
void SimSystemAudio::stop_device(AudioId, AudioId io_proc) {
  std::lock_guard lock(mutex_);
  const auto it = io_procs_.find(io_proc);
  if (it != io_procs_.end()) stop_locked(it->second);
}

void SimSystemAudio::destroy_io_proc(AudioId, AudioId io_proc) {
  std::lock_guard lock(mutex_);
  const auto it = io_procs_.find(io_proc);
  if (it == io_procs_.end()) return;
  stop_locked(it->second);
  {
    std::lock_guard slot_lock(it->second.slot->mutex);
    // Clearing the callback here frees what it captured before this call returns, although the
    // finishing thread may keep the slot itself a little longer.
    it->second.slot->callback = nullptr;
  }
  io_procs_.erase(it);
  counters_->gone(&SimAudioCounts::io_procs);
}

void SimSystemAudio::destroy_aggregate_device(AudioId device) {
  std::lock_guard lock(mutex_);
  // Only the table entry goes. A proc started on this device plays on until it is stopped or
  // destroyed itself.
  if (device_reads_.erase(device)) counters_->gone(&SimAudioCounts::devices);
}

void SimSystemAudio::destroy_process_tap(AudioId tap) {
  std::lock_guard lock(mutex_);
  if (taps_.erase(tap)) counters_->gone(&SimAudioCounts::taps);
}

TapDescription SimSystemAudio::last_tap_description() const {
  std::lock_guard lock(mutex_);
  return last_tap_;
}

AggregateDeviceDescription SimSystemAudio::last_device_description() const {
  std::lock_guard lock(mutex_);
  return last_device_;
}

// ---- microphone --------------------------------------------------------------

SimMicrophone::SimMicrophone(const SimMicrophoneInput& input,
                             std::shared_ptr<const support::Clock> clock,
                             std::shared_ptr<SimAudioCounters> counters)
    : input_(std::make_shared<const SimMicrophoneInput>(input)),
      failures_(std::make_shared<Failures>()),
      clock_(std::move(clock)),
      counters_(std::move(counters)),
      origin_(clock_->now()) {
  failures_->value = input.fail;
}

// Reaches engines already open as well, because they share this object and read it at each query
// or start.
void SimMicrophone::set_failures(const SimMicFailures& fail) {
  std::lock_guard lock(failures_->mutex);
  failures_->value = fail;
}

MicOpenResult SimMicrophone::open_engine() {
  const SimMicFailures fail = failures_->get();
  if (fail.open != MicOpenFailure::None) return {nullptr, fail.open};
  // The engine gets shared pointers, so it may outlive the microphone.
  return {std::make_unique<SimMicEngine>(input_, failures_, clock_, counters_, origin_),
          MicOpenFailure::None};
}

bool SimMicrophone::block_support_available() { return !failures_->get().no_block_support; }

}  // namespace dirudo::platform::sim
