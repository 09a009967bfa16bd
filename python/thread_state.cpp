#include "thread_state.hpp"

#include <atomic>
#include <cstdint>

namespace dirudo::python {

namespace {

// Counts the interpreters finalised in this process: a state kept under an
// earlier count belonged to an interpreter that is gone (and freed it).
std::atomic<std::uint64_t> g_finalised{0};

// The thread state this thread keeps between events: it holds one extra
// PyGILState_Ensure level, so that the Release after each event leaves the
// state alive.
class KeptThreadState {
 public:
  KeptThreadState() = default;
  KeptThreadState(const KeptThreadState&) = delete;
  KeptThreadState& operator=(const KeptThreadState&) = delete;

  // With the lock held, on a thread whose state PyGILState_Ensure just made.
  void keep() {
    PyGILState_Ensure();  // the extra level; the lock is held, so it only counts
    state_ = PyThreadState_Get();
    finalised_ = g_finalised.load(std::memory_order_acquire);
  }

  // The thread ends: with the interpreter still there, the extra level goes
  // and with it the state (cleared under the lock, as Python requires). A
  // finalised interpreter has deleted the state already.
  ~KeptThreadState() {
    if (state_ == nullptr || interpreter_gone()) return;
    if (finalised_ != g_finalised.load(std::memory_order_acquire)) return;
    PyEval_RestoreThread(state_);
    PyGILState_Release(PyGILState_UNLOCKED);  // the last level: clears, deletes, unlocks
  }

 private:
  PyThreadState* state_ = nullptr;
  std::uint64_t finalised_ = 0;
};

thread_local KeptThreadState t_kept;

}  // namespace

bool interpreter_gone() {
#if PY_VERSION_HEX >= 0x030D0000
  return !Py_IsInitialized() || Py_IsFinalizing();
#else
  return !Py_IsInitialized() || _Py_IsFinalizing();
#endif
}

InterpreterLock::InterpreterLock() {
  // Read before the Ensure that would make one; a thread of Python's own, or
  // one that kept its state already, has one.
  const bool seen_before = PyGILState_GetThisThreadState() != nullptr;
  state_ = PyGILState_Ensure();
  if (!seen_before) t_kept.keep();
}

InterpreterLock::~InterpreterLock() { PyGILState_Release(state_); }

void forget_kept_thread_states() { g_finalised.fetch_add(1, std::memory_order_acq_rel); }

}  // namespace dirudo::python
