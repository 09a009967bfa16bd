// The gate that the system's threads pass to enter Python, and that the
// interpreter's exit closes.
//
// Once finalisation has begun, CPython ends (3.11 to 3.13) or parks for good
// (3.14) any other thread that asks for the interpreter lock. Ended means a
// forced unwind, which aborts the process when it meets a destructor or a
// noexcept frame; parked means a thread that never finishes its work. So the
// gate closes in an atexit callback, which runs before finalisation begins:
// from then on no thread of ours asks for the lock, and the callback waits
// (with the lock released) for those already on their way to get it.
#pragma once

#include <cstdint>

namespace dirudo::python {

// Which interpreter a Python object belongs to: a number that changes each
// time the interpreter is finalised and another one imports the module.
using InterpreterId = std::uint64_t;

// Opens the gate for the interpreter that imports the module and closes it at
// that interpreter's exit. Needs the interpreter lock; false with the Python
// error set on failure.
bool open_exit_gate();

// The interpreter the gate is open for now (0 while it is closed). Needs the
// interpreter lock.
InterpreterId current_interpreter();

// The interpreter has been finalised (Py_AtExit): the gate stays closed, also
// if its atexit callback never ran.
void close_exit_gate_finalised();

// One passage through the gate. While it counts, the interpreter's exit waits
// for it before finalisation begins.
class GatePassage {
 public:
  // Passes when the gate is open for `interpreter` and the interpreter is not
  // finalising; check with bool.
  explicit GatePassage(InterpreterId interpreter);
  ~GatePassage() { leave(); }
  GatePassage(const GatePassage&) = delete;
  GatePassage& operator=(const GatePassage&) = delete;

  explicit operator bool() const { return counted_; }

  // Stops counting: the exit no longer waits for this thread.
  void leave();

 private:
  bool counted_;
};

}  // namespace dirudo::python
