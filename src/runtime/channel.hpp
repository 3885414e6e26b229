// Channel: a zero-capacity channel, also known as a rendezvous channel.
//
// Invariant: the channel never holds a value of its own. Every value in it is
// an offer that lives in the awaiter of a sender suspended in send(), and that
// sender stays suspended until a receiver has taken exactly that value; only
// then is it made ready again. Offers are taken in the order they were made.
// Receivers never wait inside the channel: receive() runs ready tasks until an
// offer appears, so only the main task may receive.
#pragma once

#include <memory>
#include <utility>

#include "runtime/task.hpp"

namespace runtime {

// A handle to a channel; copies refer to the same channel.
template <typename T>
class Channel {
  public:
    Channel() : state_(std::make_shared<State>()) {}

    // Awaitable: the sending task resumes only after a receiver took the value.
    [[nodiscard]] auto send(T value) { return SendAwaiter{*state_, Offer{std::move(value)}}; }

    // Waits, running other tasks, until a value is offered, and takes it.
    T receive() {
        while (!state_->first) {
            if (!runNextTask()) failDeadlock();
        }
        Offer& offer = state_->take();
        T value = std::move(offer.value);
        makeReady(offer.sender);
        return value;
    }

  private:
    struct Offer {
        T value;
        Task::Handle sender{};  // suspended until the value is taken
        Offer* next = nullptr;  // the offer made after this one
    };

    struct State {
        Offer* first = nullptr;  // oldest offer, taken by the next receive
        Offer* last = nullptr;   // newest offer, so the queue stays FIFO

        void append(Offer& offer) {
            (last ? last->next : first) = &offer;
            last = &offer;
        }
        Offer& take() {
            Offer& offer = *first;
            first = offer.next;
            if (!first) last = nullptr;
            return offer;
        }
    };

    struct SendAwaiter {
        State& channel;
        Offer offer;  // in the sender's frame for as long as the send waits

        bool await_ready() const noexcept { return false; }
        void await_suspend(Task::Handle sender) noexcept {
            offer.sender = sender;
            channel.append(offer);
        }
        void await_resume() const noexcept {}
    };

    std::shared_ptr<State> state_;
};

}  // namespace runtime
