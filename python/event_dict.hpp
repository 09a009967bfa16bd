// An event as the dict a Python handler receives.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/event.hpp"

namespace dirudo::python {

// A new dict, or null with the Python error set. Needs the interpreter lock.
PyObject* event_to_dict(const Event& event);

}  // namespace dirudo::python
