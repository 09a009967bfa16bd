// The interpreter lock for the threads that deliver events to Python.
//
// A thread Python has never seen needs a thread state to run Python code.
// PyGILState_Ensure/Release alone would create one and destroy it again on
// every event, which costs more than the rest of a delivery; instead the first
// event of such a thread keeps its state, and the thread's end releases it.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace dirudo::python {

// True once the interpreter is finalising or gone: from then on nothing may
// touch it, not even to take its lock.
bool interpreter_gone();

// Holds the interpreter lock for its lifetime, like PyGILState_Ensure and
// PyGILState_Release around it (a thread that already holds the lock keeps
// holding it). Check interpreter_gone() first.
class InterpreterLock {
 public:
  InterpreterLock();
  ~InterpreterLock();
  InterpreterLock(const InterpreterLock&) = delete;
  InterpreterLock& operator=(const InterpreterLock&) = delete;

 private:
  PyGILState_STATE state_;
};

// Called once the interpreter has been finalised: the thread states kept so
// far went with it, and no thread may release them any more.
void forget_kept_thread_states();

}  // namespace dirudo::python
