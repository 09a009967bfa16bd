// The interpreter lock for the threads that deliver events to Python.
//
// A thread Python has never seen needs a thread state to run Python code.
// PyGILState_Ensure/Release alone would create one and destroy it again on
// every event, which costs more than the rest of a delivery; instead the first
// event of such a thread keeps its state, and the thread's end releases it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "exit_gate.hpp"

namespace dirudo::python {

// Holds the interpreter lock for its lifetime, like PyGILState_Ensure and
// PyGILState_Release around it (a thread that already holds the lock keeps
// holding it), unless the interpreter it is asked for is exiting or gone:
// check with bool.
class InterpreterLock {
 public:
  // How long the interpreter's exit waits for this thread: until it holds
  // the lock (a handler call: user code may run for long, and if it asks for
  // the lock again after finalisation began, Python ends or parks the thread
  // itself), or until it has released it again (a release in a destructor,
  // where being ended by Python would abort the process).
  enum class ExitWaits { UntilTaken, UntilReleased };

  InterpreterLock(InterpreterId interpreter, ExitWaits waits);
  ~InterpreterLock();
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;

  explicit operator bool() const { return taken_; }

 private:
  GatePassage passage_;  // left after the release
  PyGILState_STATE state_{};
  bool taken_ = false;
};

}  // namespace dirudo::python
