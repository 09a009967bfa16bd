#include "support/host_signals.hpp"

#include <pthread.h>

#include <initializer_list>

namespace dirudo::support {

HostSignalsBlocked::HostSignalsBlocked() {
  sigset_t blocked;
  sigfillset(&blocked);
  // A fault's signal must still reach the faulting thread.
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) {
    sigdelset(&blocked, fault);
  }
  pthread_sigmask(SIG_BLOCK, &blocked, &previous_);
}

HostSignalsBlocked::~HostSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace dirudo::support
