// Background work runs on detached, unnamed threads with the default stack
// size; nobody ever joins them. A fatal failure inside a thread's body ends
// that thread with its text on standard error.
#pragma once

#include <functional>

namespace dirudo::support {

// Fails fatally with "failed to spawn thread" when the OS refuses a thread.
void spawn_detached(std::function<void()> body);

}  // namespace dirudo::support
