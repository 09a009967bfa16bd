// A Python callable as a Listener handler, callable on any thread.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/dispatch.hpp"

namespace dirudo::python {

// Makes what delivery needs once per interpreter (the dict keys) and sets up
// its release with the interpreter. Needs the interpreter lock; false with the
// Python error set on failure. Every module that makes handlers calls it in
// its initialisation.
bool prepare_delivery();

// Holds a new strong reference to `callable`. Needs the interpreter lock.
Handler make_python_handler(PyObject* callable);

}  // namespace dirudo::python
