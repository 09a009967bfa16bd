// Delivering an event to a C callback as a dirudo_event record.
#pragma once

#include "core/event.hpp"
#include "dirudo.h"

namespace dirudo::ffi {

// Fills a record on this thread's stack, calls the callback once, then frees
// the record's strings.
void deliver_to_c(const Event& event, dirudo_event_cb callback, void* user_data);

}  // namespace dirudo::ffi
