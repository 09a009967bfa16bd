#include "event_dict.hpp"

#include <array>
#include <cstddef>
#include <string_view>

#include "core/event_rendering.hpp"

namespace dirudo::python {

namespace {

// The dict keys, made once as interned str objects: every event reuses them
// (with their hashes) instead of making each key again from its C text.
enum Key : std::size_t {
  kKind, kPermission, kStatus, kApp, kPid, kTitle, kMixedPath, kOthersPath, kSelfPath,
  kCaptureKind, kCapturing, kMessage, kSpeakers, kKeyCount,
};
constexpr std::array<const char*, kKeyCount> kKeyTexts = {
    "kind", "permission", "status", "app", "pid", "title", "mixed_path", "others_path",
    "self_path", "capture_kind", "capturing", "message", "speakers",
};
std::array<PyObject*, kKeyCount> g_keys{};  // strong references; all set or all null

// Inserts key -> value, taking the new reference to value. False on failure.
bool put(PyObject* dict, Key key, PyObject* value) {
  if (value == nullptr) return false;
  const int status = PyDict_SetItem(dict, g_keys[key], value);
  Py_DECREF(value);
  return status == 0;
}

PyObject* text(std::string_view s) {
  return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

PyObject* speaker_list(const Event& event) {
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(event.speakers.size()));
  if (list == nullptr) return nullptr;
  for (std::size_t i = 0; i < event.speakers.size(); ++i) {
    PyObject* name = text(event.speakers[i]);
    if (name == nullptr) {
      Py_DECREF(list);
      return nullptr;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), name);
  }
  return list;
}

bool fill(PyObject* d, const Event& e) {
  if (!put(d, kKind, text(name(e.kind)))) return false;
  switch (e.kind) {
    case EventKind::PermissionStatus:
      return put(d, kPermission, text(name(e.permission))) &&
             put(d, kStatus, text(name(e.status)));
    case EventKind::PermissionsGranted:
      return true;
    case EventKind::MeetingDetected:
      return put(d, kApp, text(e.app)) && put(d, kPid, PyLong_FromUnsignedLong(e.pid));
    case EventKind::MeetingUpdated:
      return put(d, kApp, text(e.app)) && put(d, kTitle, text(e.title));
    case EventKind::MeetingEnded:
    case EventKind::RecordingStarted:
    case EventKind::RecordingEnded:
      return put(d, kApp, text(e.app));
    case EventKind::RecordingReady:
      return put(d, kApp, text(e.app)) && put(d, kMixedPath, text(path_text(e.mixed_path))) &&
             put(d, kOthersPath, text(path_text(e.others_path))) &&
             put(d, kSelfPath, text(path_text(e.self_path)));
    case EventKind::CaptureStatus:
      return put(d, kCaptureKind, text(name(e.capture_kind))) &&
             put(d, kCapturing, PyBool_FromLong(e.capturing));
    case EventKind::Error:
      return put(d, kMessage, text(e.message));
    case EventKind::SpeakerChanged:
      return put(d, kApp, text(e.app)) && put(d, kSpeakers, speaker_list(e));
  }
  return true;
}

}  // namespace

bool make_event_dict_keys() {
  if (g_keys[0] != nullptr) return true;
  std::array<PyObject*, kKeyCount> keys{};
  for (std::size_t i = 0; i < kKeyCount; ++i) {
    keys[i] = PyUnicode_InternFromString(kKeyTexts[i]);
    if (keys[i] == nullptr) {
      for (PyObject* made : keys) Py_XDECREF(made);
      return false;
    }
  }
  g_keys = keys;
  return true;
}

void forget_event_dict_keys() { g_keys.fill(nullptr); }

PyObject* event_to_dict(const Event& event) {
  if (g_keys[0] == nullptr) {
    PyErr_SetString(PyExc_SystemError, "dirudo: event dict keys were not made");
    return nullptr;
  }
  PyObject* dict = PyDict_New();
  if (dict == nullptr) return nullptr;
  if (!fill(dict, event)) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}

}  // namespace dirudo::python
