#include "ffi/c_event.hpp"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "core/event_rendering.hpp"

namespace dirudo::ffi {

static_assert(sizeof(void*) == 8, "the record layout is that of a 64-bit platform");
static_assert(sizeof(dirudo_event) == 80);
static_assert(offsetof(dirudo_event, kind) == 0);
static_assert(offsetof(dirudo_event, app) == 8);
static_assert(offsetof(dirudo_event, title) == 16);
static_assert(offsetof(dirudo_event, mixed_path) == 24);
static_assert(offsetof(dirudo_event, others_path) == 32);
static_assert(offsetof(dirudo_event, self_path) == 40);
static_assert(offsetof(dirudo_event, message) == 48);
static_assert(offsetof(dirudo_event, speakers) == 56);
static_assert(offsetof(dirudo_event, permission) == 64);
static_assert(offsetof(dirudo_event, status) == 68);
static_assert(offsetof(dirudo_event, capture_kind) == 72);
static_assert(offsetof(dirudo_event, capturing) == 76);

namespace {

// The record's string buffers, freed when the delivery is over.
class RecordStrings {
 public:
  RecordStrings() = default;
  RecordStrings(const RecordStrings&) = delete;
  RecordStrings& operator=(const RecordStrings&) = delete;
  ~RecordStrings() {
    for (std::size_t i = 0; i < count_; ++i) std::free(buffers_[i]);
  }

  // A fresh NUL-terminated copy; a text holding a NUL byte becomes "".
  const char* copy(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) text = {};
    auto* buffer = static_cast<char*>(std::malloc(text.size() + 1));
    if (buffer == nullptr) throw std::bad_alloc();
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    buffers_[count_++] = buffer;
    return buffer;
  }

 private:
  char* buffers_[7] = {};
  std::size_t count_ = 0;
};

}  // namespace

void deliver_to_c(const Event& event, dirudo_event_cb callback, void* user_data) {
  RecordStrings strings;
  dirudo_event record{};
  record.kind = static_cast<std::uint32_t>(event.kind);
  switch (event.kind) {
    case EventKind::PermissionStatus:
      record.permission = static_cast<std::uint32_t>(event.permission);
      record.status = static_cast<std::uint32_t>(event.status);
      break;
    case EventKind::PermissionsGranted:
      break;
    case EventKind::MeetingDetected:
    case EventKind::MeetingEnded:
    case EventKind::RecordingStarted:
    case EventKind::RecordingEnded:
      record.app = strings.copy(event.app);
      break;
    case EventKind::MeetingUpdated:
      record.app = strings.copy(event.app);
      record.title = strings.copy(event.title);
      break;
    case EventKind::RecordingReady:
      record.app = strings.copy(event.app);
      record.mixed_path = strings.copy(path_text(event.mixed_path));
      record.others_path = strings.copy(path_text(event.others_path));
      record.self_path = strings.copy(path_text(event.self_path));
      break;
    case EventKind::CaptureStatus:
      record.capture_kind = static_cast<std::uint32_t>(event.capture_kind);
      record.capturing = event.capturing ? 1 : 0;
      break;
    case EventKind::Error:
      record.message = strings.copy(event.message);
      break;
    case EventKind::SpeakerChanged:
      record.app = strings.copy(event.app);
      record.speakers = strings.copy(joined_speakers(event));
      break;
  }
  callback(&record, user_data);
}

}  // namespace dirudo::ffi
