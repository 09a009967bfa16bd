#include "handler.hpp"

#include <memory>

#include "event_dict.hpp"
#include "thread_state.hpp"

namespace dirudo::python {

namespace {

// Whether forget_interpreter is registered with the current interpreter.
bool g_hooked = false;  // under the interpreter lock

// Runs after the interpreter has been finalised: what it owned is gone.
void forget_interpreter() {
  close_exit_gate_finalised();
  forget_event_dict_keys();
  g_hooked = false;
}

// Owns the strong reference; the last holder may be any thread, so the
// release takes the interpreter lock itself. Once its interpreter exits,
// neither a call nor the release touches Python any more.
class Callable {
 public:
  explicit Callable(PyObject* object) : object_(Py_NewRef(object)), interpreter_(current_interpreter()) {}
  Callable(const Callable&) = delete;
  Callable& operator=(const Callable&) = delete;
  ~Callable() {
    const InterpreterLock lock(interpreter_, InterpreterLock::ExitWaits::UntilReleased);
    if (lock) Py_DECREF(object_);
  }

  void call(const Event& event) const {
    const InterpreterLock lock(interpreter_, InterpreterLock::ExitWaits::UntilTaken);
    if (!lock) return;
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
  }

 private:
  PyObject* object_;
  InterpreterId interpreter_;
};

}  // namespace

bool prepare_delivery() {
  if (!g_hooked) {
    if (!open_exit_gate()) return false;
    // Py_AtExit has 32 places; without one, only a host that initialises a
    // second interpreter after finalising the first would notice.
    Py_AtExit(forget_interpreter);
    g_hooked = true;
  }
  return make_event_dict_keys();
}

Handler make_python_handler(PyObject* callable) {
  auto held = std::make_shared<const Callable>(callable);
  return [held](const Event& event) { held->call(event); };
}

}  // namespace dirudo::python
