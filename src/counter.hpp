// Counters: tasks that hand out consecutive integers over channels of their own.
#pragma once

#include <cstdint>

#include "runtime/channel.hpp"

// Carries one counter's values, one at a time, to its receiver.
using CounterChannel = runtime::Channel<std::int32_t>;

// Starts a counter whose values are start, start + 1, ... and returns its
// channel without waiting for the counter to run.
CounterChannel createCounter(std::int32_t start);
