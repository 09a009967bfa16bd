// The one seam between the system's logic and the operating system. Every
// rule lives above it; below it, each backend (sim, linux, ...) answers these
// reads and calls. Reads stay raw: a value that could not be read is told
// apart from a missing one, and texts arrive as bytes that need not be UTF-8,
// so that every reading rule above the seam can be exercised.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "support/clock.hpp"

namespace dirudo::platform {

enum class ReadStatus : std::uint8_t { Ok, Missing, Unreadable };

// One raw value: present, missing, or present but unreadable as the type
// asked for.
template <class T>
struct Field {
  ReadStatus status = ReadStatus::Missing;
  T value{};

  static Field ok(T v) { return {ReadStatus::Ok, std::move(v)}; }
  static Field missing() { return {ReadStatus::Missing, T{}}; }
  static Field unreadable() { return {ReadStatus::Unreadable, T{}}; }
  bool is_ok() const { return status == ReadStatus::Ok; }
};

// ---- audio processes -------------------------------------------------------

using AudioObjectId = std::uint32_t;

class AudioProcesses {
 public:
  virtual ~AudioProcesses() = default;
  // The process objects in the platform's order; empty when the list cannot
  // be read. An entry the platform could not fill reads as 0.
  virtual std::vector<AudioObjectId> read_process_object_list() = 0;
  // The bundle identifier as bytes; missing when the read fails.
  virtual std::optional<std::string> read_bundle_id(AudioObjectId id) = 0;
  // The raw "is running input" value; 0 when the read fails.
  virtual std::uint32_t read_is_running_input(AudioObjectId id) = 0;
  // The raw process ID; 0 when the read fails.
  virtual std::int32_t read_pid(AudioObjectId id) = 0;
};

// ---- windows ---------------------------------------------------------------

enum class WindowListOption : std::uint32_t { All = 0, OnScreenOnly = 17 };

struct RawWindow {
  Field<std::int32_t> layer;
  Field<std::string> owner_name;  // bytes
  Field<std::int32_t> owner_pid;
  Field<std::int32_t> number;
  Field<std::string> name;  // the title, bytes
  // Bounds in points; all four missing when the bounds are missing.
  Field<double> x, y, width, height;
};

// A captured window image, opaque until drawn.
class WindowImage {
 public:
  virtual ~WindowImage() = default;
  virtual std::uint32_t width() const = 0;   // pixels
  virtual std::uint32_t height() const = 0;  // pixels
  // Draws into a zero-filled buffer of width*height*4 bytes as RGBA,
  // premultiplied alpha, row 0 at the top. False when it cannot be drawn.
  virtual bool draw_rgba(std::span<std::uint8_t> out) const = 0;
  // True when a successful draw_rgba sets every byte of `out` (pixels the
  // image does not cover to 0) whatever the buffer held: the caller may then
  // hand it a reused buffer without clearing it first.
  virtual bool draws_every_byte() const { return false; }
  // True when the image gives bands of its rows on its own, as
  // colour_rows: the speaker pass then reads a band at a time while it is in
  // cache, with no frame-sized copy.
  virtual bool draws_rows() const { return false; }
  // Rows [first, first + count) (all within height()) for rules that treat
  // red, green and blue alike and ignore alpha: 4 bytes a pixel, the three
  // colours in bytes 0 to 2 in some order, byte 3 anything, pixels the
  // image does not cover 0. Points into the image's own memory where it
  // holds the rows so, else at `scratch` (count * width * 4 bytes) with the
  // rows drawn there. Cannot fail; only called when draws_rows().
  virtual const std::uint8_t* colour_rows(std::uint32_t first, std::uint32_t count,
                                          std::span<std::uint8_t> scratch) const {
    (void)first;
    (void)count;
    return scratch.data();
  }
  // Not 0: every image with this number has the same pixels, so a pass
  // that analysed one of them may take another as unchanged without reading
  // it (an image taken again of a window that has not drawn since). 0 when
  // the image cannot tell.
  virtual std::uint64_t content_id() const { return 0; }
};

class Windows {
 public:
  virtual ~Windows() = default;
  // Nothing when the platform returns no list.
  virtual std::optional<std::vector<RawWindow>> copy_window_list(WindowListOption option) = 0;
  // The image of one window without its frame; nothing when capture fails.
  virtual std::unique_ptr<WindowImage> capture_window_image(std::int32_t number) = 0;
};

// ---- accessibility ---------------------------------------------------------

// An element of an app's accessibility tree, opaque above the seam.
class AxElement {
 public:
  virtual ~AxElement() = default;
};
using AxElementRef = std::shared_ptr<const AxElement>;

struct AxPoint {
  double x = 0, y = 0;
};
struct AxSize {
  double width = 0, height = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;
  virtual AxElementRef application_element(std::int32_t pid) = 0;  // null: none
  virtual void set_enhanced_user_interface(const AxElementRef& app) = 0;
  // Raw text of an attribute ("AXRole", "AXValue", "AXTitle",
  // "AXDescription"): missing, unreadable (not text), or the bytes.
  virtual Field<std::string> copy_string_attribute(const AxElementRef& element,
                                                   const std::string& attribute) = 0;
  // Children in order; empty when the read fails.
  virtual std::vector<AxElementRef> copy_children(const AxElementRef& element) = 0;
  virtual std::optional<AxPoint> copy_position(const AxElementRef& element) = 0;
  virtual std::optional<AxSize> copy_size(const AxElementRef& element) = 0;
};

// ---- permissions -----------------------------------------------------------

class Permissions {
 public:
  virtual ~Permissions() = default;
  // Answers without prompting.
  virtual bool screen_recording_granted() = 0;
  // The raw authorisation answer of the microphone service; nothing when the
  // service cannot be reached.
  virtual std::optional<std::uint64_t> microphone_authorization() = 0;
  // Offers the user the way to grant Screen Recording; the result is unused.
  virtual void request_screen_recording() = 0;
  // Asks the user for microphone access and waits for the answer; nothing
  // when the request cannot be made.
  virtual std::optional<bool> request_microphone_access() = 0;
};

// ---- system audio ----------------------------------------------------------

struct StreamFormat {
  double sample_rate = 0;
  std::uint32_t format_id = 0;
  std::uint32_t format_flags = 0;
  std::uint32_t bytes_per_packet = 0;
  std::uint32_t frames_per_packet = 0;
  std::uint32_t bytes_per_frame = 0;
  std::uint32_t channels_per_frame = 0;
  std::uint32_t bits_per_channel = 0;
  std::uint32_t reserved = 0;
};

inline constexpr std::uint32_t kFormatLinearPcm = 0x6c70636d;  // 'lpcm'
inline constexpr std::uint32_t kFormatFlagIsFloat = 1;
inline constexpr std::uint32_t kFormatFlagIsSignedInteger = 4;
inline constexpr std::uint32_t kFormatFlagIsPacked = 8;

struct AudioBuffer {
  const void* data = nullptr;
  std::uint32_t byte_size = 0;
  std::uint32_t channels = 0;
};

// Called on the platform's audio thread once per IO cycle with the input
// buffers. It must never block.
using IoProc = std::function<void(std::span<const AudioBuffer> input)>;

// Converts the tap's format to the recording format. The input callback is
// asked for input until it answers with zero packets.
struct ConverterInput {
  const void* data = nullptr;
  std::uint32_t packets = 0;
  std::uint32_t byte_size = 0;
};
using ConverterInputProc = std::function<ConverterInput()>;

class AudioConverter {
 public:
  virtual ~AudioConverter() = default;
  // Fills up to `capacity` 16-bit samples of `out`; returns the status (0 on
  // success) and sets `frames_produced`.
  virtual std::int32_t fill(const ConverterInputProc& input, std::span<std::int16_t> out,
                            std::uint32_t& frames_produced) = 0;
};

using AudioId = std::uint32_t;

struct TapDescription {
  std::string name;  // "dirudo-tap"
  bool mono_global = true;
  bool is_private = true;
  bool muted = false;
};

struct AggregateDeviceDescription {
  std::string name;
  std::string uid;
  std::string tap_uid;
  bool tap_autostart = false;
  bool is_private = true;
  bool stacked = false;
};

// Whether this machine can capture what it plays, as the backend judges it:
// a macOS-like desktop by its version rule, Linux by its sound server.
struct CaptureSupport {
  enum class Answer : std::uint8_t { Possible, UnsupportedOs, Unavailable };
  Answer answer = Answer::Possible;
  std::uint32_t major = 0;  // UnsupportedOs: the running version
  std::uint32_t minor = 0;
  std::string detail;  // Unavailable: why, in words the user can act on

  static CaptureSupport possible() { return {}; }
  static CaptureSupport unsupported_os(std::uint32_t major, std::uint32_t minor) {
    return {Answer::UnsupportedOs, major, minor, {}};
  }
  static CaptureSupport unavailable(std::string detail) {
    return {Answer::Unavailable, 0, 0, std::move(detail)};
  }
  friend bool operator==(const CaptureSupport&, const CaptureSupport&) = default;
};

// A step's outcome: status 0 and the value, or the platform's status. A
// backend whose failures have causes in its own words (Linux: the sound
// server's) gives them as `detail`; empty, the logic names the call and the
// status.
template <class T>
struct StatusResult {
  StatusResult() = default;
  StatusResult(std::int32_t s, T v, std::string d = {})
      : status(s), value(std::move(v)), detail(std::move(d)) {}
  std::int32_t status = 0;
  T value{};
  std::string detail;
};

class SystemAudio {
 public:
  virtual ~SystemAudio() = default;
  // Asked before anything is made; only Possible lets a capture start.
  virtual CaptureSupport capture_support() = 0;
  virtual StatusResult<AudioId> create_process_tap(const TapDescription& description) = 0;
  virtual std::optional<std::string> read_tap_uid(AudioId tap) = 0;
  virtual std::optional<StreamFormat> read_tap_format(AudioId tap) = 0;
  virtual StatusResult<AudioId> create_aggregate_device(
      const AggregateDeviceDescription& description) = 0;
  // Nothing when the read fails; otherwise the raw "alive" value.
  virtual std::optional<std::uint32_t> read_device_alive(AudioId device) = 0;
  // Null when no converter can be made between the formats.
  virtual std::unique_ptr<AudioConverter> create_converter(const StreamFormat& from,
                                                           const StreamFormat& to) = 0;
  virtual StatusResult<AudioId> create_io_proc(AudioId device, IoProc proc) = 0;
  virtual StatusResult<std::monostate> start_device(AudioId device, AudioId io_proc) = 0;
  // A buffer the device already holds still goes to the IO proc (so a
  // recording keeps its tail); once this returns the proc runs no more.
  virtual void stop_device(AudioId device, AudioId io_proc) = 0;
  virtual void destroy_io_proc(AudioId device, AudioId io_proc) = 0;
  virtual void destroy_aggregate_device(AudioId device) = 0;
  virtual void destroy_process_tap(AudioId tap) = 0;
};

// ---- microphone ------------------------------------------------------------

struct MicFormat {
  double sample_rate = 0;
  std::uint32_t channel_count = 0;
};

// Called on the platform's thread with each captured buffer: one pointer per
// channel (a pointer may be null), or null channel data. It must never block.
using MicBlock = std::function<void(const float* const* channels, std::uint32_t frame_length)>;

struct MicStartOutcome {
  MicStartOutcome() = default;
  MicStartOutcome(bool s, bool e, std::optional<std::string> d, std::string own = {})
      : started(s), has_error(e), description(std::move(d)), detail(std::move(own)) {}
  bool started = false;
  bool has_error = false;                  // an error object came back
  std::optional<std::string> description;  // its description, bytes; nothing: nil
  // A backend that names its own cause (Linux: the sound server's words)
  // sets the whole failure detail here; it replaces the engine's wording.
  std::string detail;
};

class MicEngine {
 public:
  virtual ~MicEngine() = default;
  virtual std::optional<MicFormat> input_format() = 0;  // nothing: nil
  virtual void install_tap(std::uint32_t buffer_frames, MicBlock block) = 0;
  virtual MicStartOutcome start() = 0;
  virtual void remove_tap() = 0;  // the block is not called once this returns
  virtual void stop() = 0;
};

// Which step of reaching the input engine failed.
enum class MicOpenFailure {
  None,
  MessageSendMissing,
  EngineClassMissing,
  EngineInitFailed,
  InputNodeMissing,
  // The backend names the cause itself, in `MicOpenResult::detail`.
  Unavailable,
};

struct MicOpenResult {
  MicOpenResult() = default;
  MicOpenResult(std::unique_ptr<MicEngine> e, MicOpenFailure f, std::string d = {})
      : engine(std::move(e)), failure(f), detail(std::move(d)) {}
  std::unique_ptr<MicEngine> engine;
  MicOpenFailure failure = MicOpenFailure::None;
  std::string detail;  // Unavailable: why, in words the user can act on
};

class Microphone {
 public:
  virtual ~Microphone() = default;
  virtual MicOpenResult open_engine() = 0;
  // Whether a tap block can be made at all.
  virtual bool block_support_available() = 0;
};

// ---- time ------------------------------------------------------------------

class Time {
 public:
  virtual ~Time() = default;
  // Every wait and sleep of the system goes through this clock.
  virtual support::Clock& clock() = 0;
  // Wall-clock seconds since the Unix epoch (negative before it).
  virtual std::int64_t unix_seconds() = 0;
};

// ---- the whole seam --------------------------------------------------------

class Platform {
 public:
  virtual ~Platform() = default;
  virtual const char* backend_name() const = 0;
  virtual AudioProcesses& audio_processes() = 0;
  virtual Windows& windows() = 0;
  virtual Accessibility& accessibility() = 0;
  virtual Permissions& permissions() = 0;
  virtual SystemAudio& system_audio() = 0;
  virtual Microphone& microphone() = 0;
  virtual Time& time() = 0;

  // What this desktop cannot see, one entry per service in words the user
  // acts on ("windows: no X display: DISPLAY is not set"); empty when it sees
  // everything. Waits a moment (a second or two at most) for services that
  // are still connecting; meant to be asked once, when a host starts.
  virtual std::vector<std::string> missing_services() { return {}; }
  // Why no speaker of process `pid`'s meeting can be judged here (its
  // windows have no images), in words the user acts on; empty where they
  // can be. Cheap: asked when a meeting is detected.
  virtual std::string speakers_unjudged_reason(std::int32_t pid) {
    (void)pid;
    return {};
  }

  support::Clock& clock() { return time().clock(); }
};

}  // namespace dirudo::platform
