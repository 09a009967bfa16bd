// An event as the dict a Python handler receives.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "core/event.hpp"

namespace dirudo::python {

// Makes the dict keys, once per interpreter. Needs the interpreter lock;
// false with the Python error set on failure.
bool make_event_dict_keys();

// After the interpreter has been finalised: its key objects are gone with it.
void forget_event_dict_keys();

// A new dict, or null with the Python error set. Needs the interpreter lock
// and the keys.
PyObject* event_to_dict(const Event& event);

}  // namespace dirudo::python
