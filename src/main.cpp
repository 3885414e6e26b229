// Prints five pairs drawn from two counters, then an empty line.
#include <cstdint>

#include "counter.hpp"
#include "runtime/console.hpp"

namespace {

constexpr std::int32_t firstOfA = 10;
constexpr std::int32_t firstOfB = 2015;
constexpr std::int32_t pairCount = 5;

}  // namespace

int main() {
    CounterChannel counterA = createCounter(firstOfA);
    CounterChannel counterB = createCounter(firstOfB);
    for (std::int32_t i = 0; i < pairCount; ++i) {
        const std::int32_t a = counterA.receive();
        const std::int32_t b = counterB.receive();
        // A failed write changes nothing, so the result is not looked at.
        runtime::print("(A->%d, B->%d) \n", a, b);
    }
    runtime::println();
    // Both counters still wait in a send; ending the process stops them.
}
