// The extension module `dirudo`: the Listener class over the Listener core.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/recorder.hpp"
#include "handler.hpp"
#include "support/fatal.hpp"

namespace {

using dirudo::Listener;

// Raised for fatal failures; derived from BaseException so that ordinary
// `except Exception` clauses do not swallow them.
PyObject* fatal_error_type = nullptr;

struct ListenerObject {
  PyObject_HEAD
  std::shared_ptr<Listener>* listener;
};

Listener& listener_of(PyObject* self) { return **reinterpret_cast<ListenerObject*>(self)->listener; }

// Runs a Listener operation with the interpreter lock released, so that
// handlers delivering on other threads can take it meanwhile. A fatal failure
// becomes the fatal exception; returns false then.
template <class Body>
bool without_gil(Body&& body) {
  std::optional<std::string> failure;
  Py_BEGIN_ALLOW_THREADS
  failure = dirudo::support::catch_fatal(std::forward<Body>(body));
  Py_END_ALLOW_THREADS
  if (failure) {
    PyErr_SetString(fatal_error_type, failure->c_str());
    return false;
  }
  return true;
}

PyObject* none_if(bool ok) { return ok ? Py_NewRef(Py_None) : nullptr; }

PyObject* listener_new(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError, "Listener() takes no arguments");
    return nullptr;
  }
  std::shared_ptr<Listener> listener;
  if (auto failure = dirudo::support::catch_fatal([&] { listener = Listener::create(); })) {
    PyErr_SetString(fatal_error_type, failure->c_str());
    return nullptr;
  }
  auto* self = reinterpret_cast<ListenerObject*>(type->tp_alloc(type, 0));
  if (self == nullptr) return nullptr;
  self->listener = new (std::nothrow) std::shared_ptr<Listener>(std::move(listener));
  if (self->listener == nullptr) {
    Py_DECREF(self);
    return PyErr_NoMemory();
  }
  return reinterpret_cast<PyObject*>(self);
}

void listener_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* object = reinterpret_cast<ListenerObject*>(self);
  // Releasing our reference may run handler releases, which take the
  // interpreter lock themselves.
  std::shared_ptr<Listener>* held = std::exchange(object->listener, nullptr);
  if (held != nullptr) {
    Py_BEGIN_ALLOW_THREADS
    delete held;
    Py_END_ALLOW_THREADS
  }
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* listener_on(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"callback", nullptr};
  PyObject* callback = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:on", const_cast<char**>(keywords), &callback)) {
    return nullptr;
  }
  dirudo::Handler handler = dirudo::python::make_python_handler(callback);
  return none_if(without_gil([&] { listener_of(self).on(std::move(handler)); }));
}

PyObject* listener_auto_record(PyObject* self, PyObject*) {
  return none_if(without_gil([&] { listener_of(self).auto_record(); }));
}

PyObject* listener_record(PyObject* self, PyObject*) {
  return none_if(without_gil([&] { listener_of(self).record(); }));
}

PyObject* listener_request_permissions(PyObject* self, PyObject*) {
  return none_if(without_gil([&] { listener_of(self).request_permissions(); }));
}

PyObject* listener_set_sample_rate(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"hz", nullptr};
  PyObject* hz = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:set_sample_rate", const_cast<char**>(keywords),
                                   &hz)) {
    return nullptr;
  }
  if (!PyIndex_Check(hz)) {
    PyErr_Format(PyExc_TypeError, "argument 'hz': '%.200s' object cannot be interpreted as an integer",
                 Py_TYPE(hz)->tp_name);
    return nullptr;
  }
  PyObject* index = PyNumber_Index(hz);
  if (index == nullptr) return nullptr;
  const long value = PyLong_AsLong(index);  // the interpreter's own overflow message
  Py_DECREF(index);
  if (value == -1 && PyErr_Occurred()) return nullptr;
  if (value < 0 || value > 4294967295L) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return nullptr;
  }
  return none_if(without_gil([&] { listener_of(self).set_sample_rate(static_cast<std::uint32_t>(value)); }));
}

PyObject* listener_set_output_dir(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"path", nullptr};
  PyObject* path = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:set_output_dir", const_cast<char**>(keywords),
                                   &path)) {
    return nullptr;
  }
  if (!PyUnicode_Check(path)) {
    PyErr_Format(PyExc_TypeError, "argument 'path': expected str, got '%.200s'", Py_TYPE(path)->tp_name);
    return nullptr;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(path, &size);
  if (utf8 == nullptr) return nullptr;  // lone surrogates
  std::string text(utf8, static_cast<std::size_t>(size));
  // The file system stops a name at its first NUL: all three files would be
  // written over one truncated name while RecordingReady named others.
  if (text.find('\0') != std::string::npos) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return nullptr;
  }
  return none_if(without_gil([&] { listener_of(self).set_output_dir(std::move(text)); }));
}

bool start(PyObject* self) {
  std::optional<dirudo::ListenerError> error;
  if (!without_gil([&] { error = listener_of(self).start(); })) return false;
  if (error) {
    PyErr_SetString(PyExc_RuntimeError, error->text().c_str());
    return false;
  }
  return true;
}

PyObject* listener_start(PyObject* self, PyObject*) { return none_if(start(self)); }

PyObject* listener_stop(PyObject* self, PyObject*) {
  return none_if(without_gil([&] { listener_of(self).stop(); }));
}

PyObject* listener_enter(PyObject* self, PyObject*) {
  return start(self) ? Py_NewRef(self) : nullptr;
}

PyObject* listener_exit(PyObject* self, PyObject* args, PyObject* kwargs) {
  static const char* keywords[] = {"_exc_type", "_exc_val", "_exc_tb", nullptr};
  PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO:__exit__", const_cast<char**>(keywords), &type,
                                   &value, &traceback)) {
    return nullptr;
  }
  if (!without_gil([&] { listener_of(self).stop(); })) return nullptr;
  return Py_NewRef(Py_False);
}

#define KEYWORD_METHOD(f) reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(f))

PyMethodDef listener_methods[] = {
    {"on", KEYWORD_METHOD(listener_on), METH_VARARGS | METH_KEYWORDS,
     "on($self, callback)\n--\n\n"
     "Register an event handler.  Multiple calls register multiple handlers;\n"
     "all are invoked in order.  Can be used as a decorator.\n\n"
     "The handler receives a single dict with at least a ``kind`` key."},
    {"auto_record", listener_auto_record, METH_NOARGS,
     "auto_record($self)\n--\n\nAutomatically record every detected meeting."},
    {"record", listener_record, METH_NOARGS,
     "record($self)\n--\n\n"
     "Start recording the current meeting.\n"
     "Call from within a ``MeetingDetected`` handler to opt in."},
    {"request_permissions", listener_request_permissions, METH_NOARGS,
     "request_permissions($self)\n--\n\n"
     "Open System Settings to grant the permissions required for recording.\n\n"
     "On macOS, Screen Recording cannot be requested via an inline dialog.\n"
     "This opens System Settings \xe2\x86\x92 Privacy & Security \xe2\x86\x92 Screen Recording so\n"
     "the user can grant access.  After granting, restart the listener."},
    {"set_sample_rate", KEYWORD_METHOD(listener_set_sample_rate), METH_VARARGS | METH_KEYWORDS,
     "set_sample_rate($self, hz)\n--\n\n"
     "Set the PCM sample rate in Hz (default: 16000).\n"
     "Must be called before :meth:`start`."},
    {"set_output_dir", KEYWORD_METHOD(listener_set_output_dir), METH_VARARGS | METH_KEYWORDS,
     "set_output_dir($self, path)\n--\n\n"
     "Set the WAV output directory (default: cwd).\n"
     "Must be called before :meth:`start`."},
    {"start", listener_start, METH_NOARGS,
     "start($self)\n--\n\nStart monitoring.  Events arrive via registered handlers."},
    {"stop", listener_stop, METH_NOARGS,
     "stop($self)\n--\n\nStop monitoring and cancel any active recording."},
    {"__enter__", listener_enter, METH_NOARGS, "__enter__($self)\n--\n\n"},
    {"__exit__", KEYWORD_METHOD(listener_exit), METH_VARARGS | METH_KEYWORDS,
     "__exit__($self, _exc_type, _exc_val, _exc_tb)\n--\n\n"},
    {nullptr, nullptr, 0, nullptr},
};

const char listener_doc[] =
    "Listener()\n--\n\n"
    "Detect Teams / Zoom / Google Meet meetings and emit lifecycle events.\n"
    "\n"
    "Usage::\n"
    "\n"
    "    from dirudo import Listener\n"
    "\n"
    "    listener = Listener()\n"
    "\n"
    "    @listener.on\n"
    "    def _(event):\n"
    "        if event[\"kind\"] == \"MeetingDetected\":\n"
    "            listener.record()\n"
    "\n"
    "    with listener:\n"
    "        import signal; signal.pause()";

PyType_Slot listener_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(listener_new)},
    {Py_tp_dealloc, reinterpret_cast<void*>(listener_dealloc)},
    {Py_tp_doc, const_cast<char*>(listener_doc)},
    {Py_tp_methods, listener_methods},
    {0, nullptr},
};

PyType_Spec listener_spec = {
    "dirudo.Listener",
    sizeof(ListenerObject),
    0,
    Py_TPFLAGS_DEFAULT,
    listener_slots,
};

// The Listener class, made by the first import (main interpreter only).
PyObject* listener_type = nullptr;

// m_size 0, not -1: for -1 the import machinery gives a later interpreter a
// copy of the first module's dict without calling PyInit_dirudo, so the
// sub-interpreter check below would run only in whichever interpreter came
// first. With 0 it calls PyInit_dirudo in every interpreter.
PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "dirudo", "", 0, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// Adds `value` (a new reference) as attribute `name` and appends the name to
// __all__.
bool export_attribute(PyObject* module, PyObject* all, const char* name, PyObject* value) {
  if (value == nullptr) return false;
  if (PyModule_AddObject(module, name, value) < 0) {
    Py_DECREF(value);
    return false;
  }
  PyObject* text = PyUnicode_FromString(name);
  if (text == nullptr) return false;
  const int status = PyList_Append(all, text);
  Py_DECREF(text);
  return status == 0;
}

}  // namespace

PyMODINIT_FUNC PyInit_dirudo(void) {
  // The Listener core is process-wide; one interpreter owns its handlers.
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_SetString(PyExc_ImportError, "dirudo cannot be imported in a sub-interpreter");
    return nullptr;
  }
  if (!dirudo::python::prepare_delivery()) return nullptr;
  if (fatal_error_type == nullptr) {
    fatal_error_type = PyErr_NewExceptionWithDoc(
        "dirudo.FatalError", "A failure the listener cannot recover from.", PyExc_BaseException,
        nullptr);
    if (fatal_error_type == nullptr) return nullptr;
  }
  // Made once: importing again after removing the module from sys.modules
  // hands out the same class, so listeners made earlier still pass
  // isinstance checks.
  if (listener_type == nullptr) {
    listener_type = PyType_FromSpec(&listener_spec);
    if (listener_type == nullptr) return nullptr;
  }
  PyObject* module = PyModule_Create2(&module_def, PYTHON_API_VERSION);
  if (module == nullptr) return nullptr;
  PyObject* all = PyList_New(0);
  if (all == nullptr || PyModule_AddObject(module, "__all__", all) < 0) {
    Py_XDECREF(all);
    Py_DECREF(module);
    return nullptr;
  }
  if (!export_attribute(module, all, "Listener", Py_NewRef(listener_type)) ||
      !export_attribute(module, all, "__version__", PyUnicode_FromString(DIRUDO_VERSION))) {
    Py_DECREF(module);
    return nullptr;
  }
  return module;
}
