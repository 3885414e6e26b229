/*
 * Receives from the channels that createCounter returns and compares the values with the expected
 * run of integers. A counter moves on only as its values are taken, so some tests put runUntilIdle
 * between receives to show that idle time skips nothing, and others use two counters to show that
 * their positions are separate.
 */
#include "counter.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "run_until_idle.hpp"

namespace {

constexpr std::int32_t intMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t intMin = std::numeric_limits<std::int32_t>::min();

// Leaves the channel usable, so a later receive continues after the last value returned; a count
// of 0 receives nothing.
std::vector<std::int32_t> receiveSome(CounterChannel& counter, std::size_t count) {
    std::vector<std::int32_t> values;
    while (values.size() < count) values.push_back(counter.receive());
    return values;
}

TEST(Counter, HandsOverItsStartThenEachFollowingInteger) {
    // The sequence wraps from intMax to intMin. The length of expected also sets how many values
    // are received.
    const struct {
        std::int32_t start;
        std::vector<std::int32_t> expected;
    } cases[] = {
        {10, {10, 11, 12, 13, 14}},
        {-1, {-1, 0, 1}},
        {intMax, {intMax, intMin, intMin + 1}},
        {intMin, {intMin, intMin + 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        CounterChannel counter = createCounter(c.start);
        EXPECT_EQ(receiveSome(counter, c.expected.size()), c.expected);
    }
}

TEST(Counter, LongRunHasNoGapOrRepeat) {
    CounterChannel counter = createCounter(-500);
    for (std::int32_t expected = -500; expected < 500; ++expected) {
        // Stops at the first mismatch, so one slip is not reported again for the rest of the 1000
        // values.
        ASSERT_EQ(counter.receive(), expected);
    }
}

TEST(Counter, CreateReturnsAndTheCounterWaitsWhenNobodyReceives) {
    CounterChannel counter = createCounter(7);
    // Terminates only because the counter parks in its first send.
    runUntilIdle();
    EXPECT_EQ(counter.receive(), 7);
}

TEST(Counter, AlternatingReceivesPairTheTwoCounters) {
    CounterChannel counterA = createCounter(10);
    CounterChannel counterB = createCounter(2015);
    for (std::int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(counterA.receive(), 10 + k);
        EXPECT_EQ(counterB.receive(), 2015 + k);
    }
}

TEST(Counter, ReceivingFromOneLeavesTheOtherAtItsFirstValue) {
    CounterChannel counterA = createCounter(10);
    CounterChannel counterB = createCounter(2015);
    EXPECT_EQ(receiveSome(counterA, 5), (std::vector<std::int32_t>{10, 11, 12, 13, 14}));
    runUntilIdle();
    EXPECT_EQ(counterB.receive(), 2015);
    EXPECT_EQ(counterA.receive(), 15);
}

}  // namespace
