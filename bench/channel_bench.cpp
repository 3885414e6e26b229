// One hand-off through a counter's channel: the receive resumes the counter,
// which offers its next value and suspends in its send, and the receive takes
// that value. Each iteration receives one value, so the time per iteration is
// the time per value received.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "counter.hpp"

namespace {

void handOff(benchmark::State& state) {
    CounterChannel counter = createCounter(0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(counter.receive());
    }
    state.SetItemsProcessed(state.iterations());
    // The counter stays suspended in its send, as counters do when main returns.
}
BENCHMARK(handOff);

}  // namespace
