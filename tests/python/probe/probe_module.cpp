// A test-only extension module that drives the Python renderings and the
// Python handler directly, for events the public module cannot be made to
// produce on demand.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>
#include <thread>
#include <vector>

#include "core/event.hpp"
#include "event_dict.hpp"
#include "handler.hpp"

namespace {

using dirudo::Event;

std::vector<Event> samples() {
  return {
      Event::permission_status(dirudo::Permission::Accessibility, dirudo::PermissionState::NotRequested),
      Event::permissions_granted(),
      Event::meeting_detected("Zoom", 4294967295u),
      Event::meeting_updated("Zoom", "Standup"),
      Event::meeting_ended("Zoom"),
      Event::recording_started("Zoom"),
      Event::recording_ended("Zoom"),
      Event::recording_ready("Zoom", "/rec/\xff/1-meeting.wav", "/rec/1-meeting-others.wav",
                             "/rec/1-meeting-self.wav"),
      Event::capture_status(dirudo::CaptureKind::Video, true),
      Event::error(std::string("nul\0inside", 10)),
      Event::speaker_changed("Microsoft Teams", {"Ann", "Bob"}),
      Event::speaker_changed("Microsoft Teams", {}),
  };
}

PyObject* render_samples(PyObject*, PyObject*) {
  const auto events = samples();
  PyObject* list = PyList_New(0);
  if (list == nullptr) return nullptr;
  for (const auto& e : events) {
    PyObject* dict = dirudo::python::event_to_dict(e);
    if (dict == nullptr || PyList_Append(list, dict) < 0) {
      Py_XDECREF(dict);
      Py_DECREF(list);
      return nullptr;
    }
    Py_DECREF(dict);
  }
  return list;
}

// Delivers every sample event to `callable` from a thread Python never saw.
PyObject* deliver_on_thread(PyObject*, PyObject* callable) {
  dirudo::Handler handler = dirudo::python::make_python_handler(callable);
  Py_BEGIN_ALLOW_THREADS
  std::thread([&handler] {
    for (const auto& e : samples()) handler(e);
  }).join();
  handler = nullptr;  // its release takes the interpreter lock itself
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyMethodDef methods[] = {
    {"render_samples", render_samples, METH_NOARGS, nullptr},
    {"deliver_on_thread", deliver_on_thread, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "dirudo_test_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_dirudo_test_probe(void) { return PyModule_Create(&module_def); }
