#include "handler.hpp"

#include <memory>

#include "event_dict.hpp"

namespace dirudo::python {

namespace {

bool interpreter_gone() {
#if PY_VERSION_HEX >= 0x030D0000
  return !Py_IsInitialized() || Py_IsFinalizing();
#else
  return !Py_IsInitialized() || _Py_IsFinalizing();
#endif
}

// Owns the strong reference; the last holder may be any thread, so the
// release takes the interpreter lock itself.
class Callable {
 public:
  explicit Callable(PyObject* object) : object_(Py_NewRef(object)) {}
  Callable(const Callable&) = delete;
  Callable& operator=(const Callable&) = delete;
  ~Callable() {
    if (interpreter_gone()) return;  // nothing to return it to any more
    PyGILState_STATE gil = PyGILState_Ensure();
    Py_DECREF(object_);
    PyGILState_Release(gil);
  }

  void call(const Event& event) const {
    if (interpreter_gone()) return;
    PyGILState_STATE gil = PyGILState_Ensure();
    if (PyObject* dict = event_to_dict(event)) {
      PyObject* result = PyObject_CallOneArg(object_, dict);
      Py_DECREF(dict);
      if (result != nullptr) {
        Py_DECREF(result);
      } else {
        PyErr_Clear();  // a handler's exception is its own business
      }
    } else {
      PyErr_PrintEx(0);
    }
    PyGILState_Release(gil);
  }

 private:
  PyObject* object_;
};

}  // namespace

Handler make_python_handler(PyObject* callable) {
  auto held = std::make_shared<const Callable>(callable);
  return [held](const Event& event) { held->call(event); };
}

}  // namespace dirudo::python
