// A Python callable as a Listener handler, callable on any thread.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/dispatch.hpp"

namespace dirudo::python {

// Holds a new strong reference to `callable`. Needs the interpreter lock.
Handler make_python_handler(PyObject* callable);

}  // namespace dirudo::python
