// Cooperative tasks: C++20 coroutines that take turns on the main thread.
//
// A task runs until it suspends (in a channel send), and only the main task's
// blocking receive resumes tasks, one at a time, from a FIFO run queue. Every
// hand-off is therefore deterministic, and no locks are needed anywhere.
#pragma once

#include <coroutine>
#include <exception>
#include <utility>

namespace runtime {

// A coroutine body that can be started as a task. Calling the coroutine copies
// its arguments into its frame and runs none of its body yet.
class [[nodiscard]] Task {
  public:
    struct promise_type;
    using Handle = std::coroutine_handle<promise_type>;

    struct promise_type {
        Handle nextReady;  // the task after this one in the run queue
        Handle nextLive;   // the task started before this one

        Task get_return_object() { return Task{Handle::from_promise(*this)}; }
        std::suspend_always initial_suspend() noexcept { return {}; }
        // A finished task stays parked: nothing is ever destroyed before the process ends.
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept { std::terminate(); }
    };

    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    Task& operator=(Task&&) = delete;
    // Only a task never handed to start() owns its frame.
    ~Task() {
        if (handle_) handle_.destroy();
    }

  private:
    explicit Task(Handle handle) : handle_(handle) {}
    friend void start(Task task);
    Handle handle_;
};

// Makes the task ready and returns at once; the task lives until the process ends.
void start(Task task);

// Queues a suspended task, which is in no queue yet, to be resumed by a later runNextTask().
void makeReady(Task::Handle task);

// Resumes the oldest ready task until it suspends; false when none is ready.
bool runNextTask();

// Ends the process when the caller waits for something no task can ever provide.
[[noreturn]] void failDeadlock();

}  // namespace runtime
