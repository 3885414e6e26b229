#include "runtime/task.hpp"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace runtime {
namespace {

// Both lists run through the tasks' own promises, so that scheduling allocates
// nothing: a task is in the run queue at most once, as it is either running,
// ready, or waiting in exactly one send.
struct Scheduler {
    Task::Handle firstReady;  // resumed next
    Task::Handle lastReady;   // where a task made ready joins, keeping the queue FIFO
    // Every started task. Tasks exist by design until the process ends; this
    // keeps them reachable, so they are not leaks. Never cleared, and nothing
    // here is destroyed at exit, while suspended tasks still refer to it.
    Task::Handle newestLive;
};

constinit Scheduler scheduler;

}  // namespace

void start(Task task) {
    const Task::Handle handle = std::exchange(task.handle_, nullptr);
    handle.promise().nextLive = scheduler.newestLive;
    scheduler.newestLive = handle;
    makeReady(handle);
}

void makeReady(Task::Handle task) {
    task.promise().nextReady = nullptr;
    (scheduler.lastReady ? scheduler.lastReady.promise().nextReady : scheduler.firstReady) = task;
    scheduler.lastReady = task;
}

bool runNextTask() {
    const Task::Handle task = scheduler.firstReady;
    if (!task) return false;
    scheduler.firstReady = task.promise().nextReady;
    if (!scheduler.firstReady) scheduler.lastReady = nullptr;
    task.resume();
    return true;
}

void failDeadlock() {
    std::fputs("fatal error: deadlock: no task is ready and nothing is sent\n", stderr);
    // _Exit flushes nothing, and a C runtime may buffer a redirected stderr.
    std::fflush(stderr);
    std::_Exit(2);
}

}  // namespace runtime
