#pragma once

#include "runtime/task.hpp"

// Lets every ready task run until each one waits; ends because tasks park in sends.
inline void runUntilIdle() {
    while (runtime::runNextTask()) {
    }
}
