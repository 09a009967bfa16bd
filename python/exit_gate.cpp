#include "exit_gate.hpp"

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <condition_variable>
#include <mutex>

namespace dirudo::python {

namespace {

// A mutex, not atomics: passing costs two uncontended locks per event, far
// below a handler call, and the exit's wait needs the same mutex anyway.
struct Gate {
  std::mutex mutex;
  std::condition_variable all_left;
  InterpreterId open_for = 0;  // 0: closed
  InterpreterId last = 0;
  unsigned passing = 0;
};

Gate& gate() {
  // Never destroyed: threads may pass it while the process runs its exit
  // handlers.
  static Gate* const instance = new Gate;
  return *instance;
}

bool finalising() {
#if PY_VERSION_HEX >= 0x030D0000
  return !Py_IsInitialized() || Py_IsFinalizing();
#else
  return !Py_IsInitialized() || _Py_IsFinalizing();
#endif
}

// The atexit callback: runs on the exiting thread with the interpreter lock
// held, before finalisation begins.
PyObject* close_at_exit(PyObject*, PyObject*) {
  Gate& g = gate();
  Py_BEGIN_ALLOW_THREADS
  {
    // Released before the interpreter lock is taken back: a counted thread
    // may hold that lock while it waits for this mutex to leave.
    std::unique_lock lock(g.mutex);
    g.open_for = 0;
    // Those counted wait for the interpreter lock, which this thread has
    // just let go, or hold it briefly to release something: the wait is short.
    g.all_left.wait(lock, [&] { return g.passing == 0; });
  }
  Py_END_ALLOW_THREADS
  Py_RETURN_NONE;
}

PyMethodDef close_at_exit_def = {"_close_dirudo_exit_gate", close_at_exit, METH_NOARGS, nullptr};

}  // namespace

bool open_exit_gate() {
  PyObject* atexit = PyImport_ImportModule("atexit");
  if (atexit == nullptr) return false;
  PyObject* callback = PyCFunction_New(&close_at_exit_def, nullptr);
  PyObject* registered =
      callback == nullptr ? nullptr : PyObject_CallMethod(atexit, "register", "O", callback);
  Py_XDECREF(callback);
  Py_DECREF(atexit);
  if (registered == nullptr) return false;
  Py_DECREF(registered);
  Gate& g = gate();
  const std::lock_guard lock(g.mutex);
  g.open_for = ++g.last;
  return true;
}

InterpreterId current_interpreter() {
  Gate& g = gate();
  const std::lock_guard lock(g.mutex);
  return g.open_for;
}

void close_exit_gate_finalised() {
  Gate& g = gate();
  const std::lock_guard lock(g.mutex);
  g.open_for = 0;
}

GatePassage::GatePassage(InterpreterId interpreter) : counted_(false) {
  Gate& g = gate();
  const std::lock_guard lock(g.mutex);
  // Finalising with the gate open: the atexit callback did not run (a host
  // that removed it); the check keeps most late threads out then.
  if (interpreter == 0 || interpreter != g.open_for || finalising()) return;
  ++g.passing;
  counted_ = true;
}

void GatePassage::leave() {
  if (!counted_) return;
  counted_ = false;
  Gate& g = gate();
  const std::lock_guard lock(g.mutex);
  if (--g.passing == 0 && g.open_for == 0) g.all_left.notify_all();
}

}  // namespace dirudo::python
