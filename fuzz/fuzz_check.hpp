// A property a harness expects of every input: when it does not hold, the
// harness aborts so that libFuzzer keeps the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace dirudo::fuzz {

[[noreturn]] inline void check_failed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, condition);
  std::abort();
}

}  // namespace dirudo::fuzz

#define FUZZ_CHECK(condition) \
  ((condition) ? void(0) : ::dirudo::fuzz::check_failed(#condition, __FILE__, __LINE__))
