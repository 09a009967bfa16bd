#include "event_dict.hpp"

#include <string_view>

#include "core/event_rendering.hpp"

namespace dirudo::python {

namespace {

// Inserts key -> value, taking the new reference to value. False on failure.
bool put(PyObject* dict, const char* key, PyObject* value) {
  if (value == nullptr) return false;
  const int status = PyDict_SetItemString(dict, key, value);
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
  if (!put(d, "kind", text(name(e.kind)))) return false;
  switch (e.kind) {
    case EventKind::PermissionStatus:
      return put(d, "permission", text(name(e.permission))) &&
             put(d, "status", text(name(e.status)));
    case EventKind::PermissionsGranted:
      return true;
    case EventKind::MeetingDetected:
      return put(d, "app", text(e.app)) && put(d, "pid", PyLong_FromUnsignedLong(e.pid));
    case EventKind::MeetingUpdated:
      return put(d, "app", text(e.app)) && put(d, "title", text(e.title));
    case EventKind::MeetingEnded:
    case EventKind::RecordingStarted:
    case EventKind::RecordingEnded:
      return put(d, "app", text(e.app));
    case EventKind::RecordingReady:
      return put(d, "app", text(e.app)) && put(d, "mixed_path", text(path_text(e.mixed_path))) &&
             put(d, "others_path", text(path_text(e.others_path))) &&
             put(d, "self_path", text(path_text(e.self_path)));
    case EventKind::CaptureStatus:
      return put(d, "capture_kind", text(name(e.capture_kind))) &&
             put(d, "capturing", PyBool_FromLong(e.capturing));
    case EventKind::Error:
      return put(d, "message", text(e.message));
    case EventKind::SpeakerChanged:
      return put(d, "app", text(e.app)) && put(d, "speakers", speaker_list(e));
  }
  return true;
}

}  // namespace

PyObject* event_to_dict(const Event& event) {
  PyObject* dict = PyDict_New();
  if (dict == nullptr) return nullptr;
  if (!fill(dict, event)) {
    Py_DECREF(dict);
    return nullptr;
  }
  return dict;
}

}  // namespace dirudo::python
