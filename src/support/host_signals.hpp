// The host's signals stay the host's: threads of this system never take a
// process-directed signal such as Ctrl-C. The kernel hands such a signal to
// any thread that does not block it, and a host waiting for it in its main
// thread (Python's KeyboardInterrupt, a sigwait loop) would otherwise
// sometimes never hear it.
#pragma once

#include <signal.h>

namespace dirudo::support {

// While alive, the calling thread blocks every signal except those a fault
// raises synchronously; threads created meanwhile inherit that mask.
class HostSignalsBlocked {
 public:
  HostSignalsBlocked();
  ~HostSignalsBlocked();
  HostSignalsBlocked(const HostSignalsBlocked&) = delete;
  HostSignalsBlocked& operator=(const HostSignalsBlocked&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace dirudo::support
