#include "counter.hpp"

#include "runtime/task.hpp"

namespace {

// Offers i, then the integers after it, for as long as the process runs.
runtime::Task countingTask(CounterChannel next, std::int32_t i) {
    for (;;) {
        co_await next.send(i);
        // Unsigned, so that 2147483647 wraps to -2147483648 without overflow.
        i = static_cast<std::int32_t>(static_cast<std::uint32_t>(i) + 1U);
    }
}

}  // namespace

CounterChannel createCounter(std::int32_t start) {
    CounterChannel next;
    runtime::start(countingTask(next, start));
    return next;
}
