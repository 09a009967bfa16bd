// Under ThreadSanitizer: libpulse is not built with it, and it recycles its
// packets and memory blocks between the threads of different connections
// through lock-free lists of its own, whose atomics the sanitizer cannot
// see. Reports in which libpulse's own code touches the memory (its memcpy
// into a recycled packet, its recvmsg) are therefore dropped. Ignoring calls
// from libpulse altogether would hide the mainloop lock, which it takes for
// us, and so report our own locked accesses as races. GLib is not built with
// it either: its slice allocator hands blocks between a program's thread and
// GDBus's worker thread through futex locks of its own, so its reports are
// dropped too.
#pragma once

#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions();
#endif
