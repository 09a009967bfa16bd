// Delivering one event to N C++ handlers.
#include <benchmark/benchmark.h>

#include "core/dispatch.hpp"

namespace {

// Times emit alone: the handlers, registered before the loop, each add the event's pid to one
// shared sum.
void BM_EmitToHandlers(benchmark::State& state) {
  dirudo::HandlerList handlers;
  std::uint64_t sink = 0;
  for (int i = 0; i < state.range(0); ++i) {
    handlers.on([&sink](const dirudo::Event& e) { sink += e.pid; });
  }
  const dirudo::Event event = dirudo::Event::meeting_detected("Microsoft Teams", 4242);
  for (auto _ : state) {
    handlers.emit(event);
    benchmark::DoNotOptimize(sink);
  }
  // An item is one emit, not one handler call, even with 16 handlers.
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmitToHandlers)->Arg(1)->Arg(4)->Arg(16);

}  // namespace
