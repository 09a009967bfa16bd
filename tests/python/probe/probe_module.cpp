// A test-only extension module that drives the Python renderings and the
// Python handler directly, for events the public module cannot be made to
// produce on demand.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/dispatch.hpp"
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

// Delivers every sample event to `callable`, each time from a new thread
// Python never saw, which ends before the next one starts.
PyObject* deliver_on_threads(PyObject*, PyObject* args) {
  PyObject* callable = nullptr;
  int threads = 0;
  if (!PyArg_ParseTuple(args, "Oi", &callable, &threads)) return nullptr;
  dirudo::Handler handler = dirudo::python::make_python_handler(callable);
  Py_BEGIN_ALLOW_THREADS
  for (int i = 0; i < threads; ++i) {
    std::thread([&handler] {
      for (const auto& e : samples()) handler(e);
    }).join();
  }
  handler = nullptr;
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

// The thread states of this interpreter: Python's own threads and the
// foreign threads that keep one.
PyObject* thread_state_count(PyObject*, PyObject*) {
  long count = 0;
  for (PyThreadState* t = PyInterpreterState_ThreadHead(PyInterpreterState_Get()); t != nullptr;
       t = PyThreadState_Next(t)) {
    ++count;
  }
  return PyLong_FromLong(count);
}

// Keeps delivering MeetingDetected to `callable` until the process ends: from
// one thread, or (`fresh_threads` true) from a new short-lived thread per
// event. Returns at once.
PyObject* deliver_until_exit(PyObject*, PyObject* args) {
  PyObject* callable = nullptr;
  int fresh_threads = 0;
  if (!PyArg_ParseTuple(args, "Op", &callable, &fresh_threads)) return nullptr;
  auto handler = std::make_shared<dirudo::Handler>(dirudo::python::make_python_handler(callable));
  std::thread([handler, fresh_threads] {
    const Event event = Event::meeting_detected("Zoom", 42);
    for (;;) {
      if (fresh_threads) {
        std::thread([&] { (*handler)(event); }).join();
      } else {
        (*handler)(event);
      }
    }
  }).detach();
  Py_RETURN_NONE;
}

// Seconds that `count` deliveries of one MeetingDetected to `callable` take,
// through a handler list, on one thread Python never saw before.
PyObject* time_deliveries(PyObject*, PyObject* args) {
  PyObject* callable = nullptr;
  long count = 0;
  if (!PyArg_ParseTuple(args, "Ol", &callable, &count)) return nullptr;
  dirudo::HandlerList handlers;
  handlers.on(dirudo::python::make_python_handler(callable));
  const Event event = Event::meeting_detected("Microsoft Teams", 4242);
  std::chrono::duration<double> took{};
  Py_BEGIN_ALLOW_THREADS
  std::thread([&] {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < count; ++i) handlers.emit(event);
    took = std::chrono::steady_clock::now() - start;
  }).join();
  Py_END_ALLOW_THREADS
  return PyFloat_FromDouble(took.count());
}

PyMethodDef methods[] = {
    {"render_samples", render_samples, METH_NOARGS, nullptr},
    {"deliver_on_thread", deliver_on_thread, METH_O, nullptr},
    {"deliver_on_threads", deliver_on_threads, METH_VARARGS, nullptr},
    {"thread_state_count", thread_state_count, METH_NOARGS, nullptr},
    {"deliver_until_exit", deliver_until_exit, METH_VARARGS, nullptr},
    {"time_deliveries", time_deliveries, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "dirudo_test_probe", nullptr, -1, methods,
                          nullptr, nullptr, nullptr, nullptr};

}  // namespace

PyMODINIT_FUNC PyInit_dirudo_test_probe(void) {
  if (!dirudo::python::prepare_delivery()) return nullptr;
  return PyModule_Create(&module_def);
}
