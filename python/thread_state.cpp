#include "thread_state.hpp"

namespace dirudo::python {

namespace {

// The thread state this thread keeps between events: it holds one extra
// PyGILState_Ensure level, so that the Release after each event leaves the
// state alive.
class KeptThreadState {
 public:
  KeptThreadState() = default;
  KeptThreadState(const KeptThreadState&) = delete;
  KeptThreadState& operator=(const KeptThreadState&) = delete;

  // With the lock held, on a thread whose state PyGILState_Ensure just made.
  void keep(InterpreterId interpreter) {
    PyGILState_Ensure();  // the extra level; the lock is held, so it only counts
    state_ = PyThreadState_Get();
    interpreter_ = interpreter;
  }

  // The thread ends: the extra level goes and with it the state (cleared
  // under the lock, as Python requires). The exit waits for this until the
  // lock is released again, since Python ending the thread inside a
  // destructor would abort the process. Past the gate, the interpreter
  // deletes the state itself at its exit (or has done so).
  ~KeptThreadState() {
    if (state_ == nullptr) return;
    const GatePassage passage(interpreter_);
    if (!passage) return;
    PyEval_RestoreThread(state_);
    PyGILState_Release(PyGILState_UNLOCKED);  // the last level: clears, deletes, unlocks
  }

 private:
  PyThreadState* state_ = nullptr;
  InterpreterId interpreter_ = 0;
};

thread_local KeptThreadState t_kept;

// Whether this thread holds the interpreter lock with its own state.
bool holds_the_lock() {
  PyThreadState* const mine = PyGILState_GetThisThreadState();
#if PY_VERSION_HEX >= 0x030D0000
  return mine != nullptr && mine == PyThreadState_GetUnchecked();
#else
  return mine != nullptr && mine == _PyThreadState_UncheckedGet();
#endif
}

}  // namespace

InterpreterLock::InterpreterLock(InterpreterId interpreter, ExitWaits waits) : passage_(interpreter) {
  if (!passage_) return;
  // Read before the Ensure that would make one; a thread of Python's own, or
  // one that kept its state already, has one.
  const bool seen_before = PyGILState_GetThisThreadState() != nullptr;
  state_ = PyGILState_Ensure();
  if (!seen_before) t_kept.keep(interpreter);
  taken_ = true;
  if (waits == ExitWaits::UntilTaken) passage_.leave();
}

InterpreterLock::~InterpreterLock() {
  // A thread that asked for the lock again inside a handler after
  // finalisation began is unwound by Python through here without it.
  if (taken_ && holds_the_lock()) PyGILState_Release(state_);
}

}  // namespace dirudo::python
