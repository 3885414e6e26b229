#include "runtime/task.hpp"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

namespace runtime {
namespace {

struct Scheduler {
    std::deque<std::coroutine_handle<>> ready;  // resumed in FIFO order
    // Every started task, ready or not. Tasks exist by design until the process
    // ends; holding them here keeps them reachable, so they are not leaks.
    std::vector<std::coroutine_handle<>> live;
};

// Never destroyed: suspended tasks must outlive everything that runs at exit.
Scheduler& scheduler() {
    static Scheduler* const instance = new Scheduler;
    return *instance;
}

}  // namespace

void start(Task task) {
    std::coroutine_handle<> handle = task.handle_;
    task.handle_ = nullptr;
    scheduler().live.push_back(handle);
    makeReady(handle);
}

void makeReady(std::coroutine_handle<> task) {
    scheduler().ready.push_back(task);
}

bool runNextTask() {
    auto& ready = scheduler().ready;
    if (ready.empty()) return false;
    std::coroutine_handle<> task = ready.front();
    ready.pop_front();
    task.resume();
    return true;
}

void failDeadlock() {
    std::fputs("fatal error: deadlock: no task is ready and nothing is sent\n", stderr);
    std::_Exit(2);
}

}  // namespace runtime
