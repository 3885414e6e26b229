#include "runtime/channel.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>

#include "run_until_idle.hpp"

namespace {

using IntChannel = runtime::Channel<std::int32_t>;

// Records, through progress, how far it has got past each send.
runtime::Task sendTwice(IntChannel channel, std::shared_ptr<int> progress) {
    co_await channel.send(1);
    *progress = 1;
    co_await channel.send(2);
    *progress = 2;
}

runtime::Task sendFrom(IntChannel channel, std::int32_t first, std::int32_t count) {
    // first + count must fit in the type; 100 and 3 send 100, 101 and 102.
    for (std::int32_t value = first; value < first + count; ++value) co_await channel.send(value);
}

TEST(Channel, SendCompletesOnlyWhenItsValueIsTaken) {
    IntChannel channel;
    auto progress = std::make_shared<int>(0);
    runtime::start(sendTwice(channel, progress));

    runUntilIdle();
    EXPECT_EQ(*progress, 0) << "the send went on with no receiver";

    EXPECT_EQ(channel.receive(), 1);
    EXPECT_EQ(*progress, 0) << "taking a value must only make the sender ready";
    runUntilIdle();
    EXPECT_EQ(*progress, 1);

    EXPECT_EQ(channel.receive(), 2);
    runUntilIdle();
    EXPECT_EQ(*progress, 2);
}

TEST(Channel, OffersAreTakenInTheOrderMadeWithNoneLostOrRepeated) {
    IntChannel channel;
    runtime::start(sendFrom(channel, 100, 3));
    runtime::start(sendFrom(channel, 200, 3));

    // Both senders wait with an offer at every receive, so the order taken is
    // the channel's own, not the run queue's. A lost offer would deadlock a
    // later receive, so stop at the first wrong value.
    for (const std::int32_t expected : {100, 200, 101, 201, 102, 202}) {
        runUntilIdle();
        ASSERT_EQ(channel.receive(), expected);
    }
}

TEST(Channel, HandlesCopiedIntoATaskReachTheSameChannel) {
    IntChannel channel;
    IntChannel copy = channel;
    runtime::start(sendFrom(copy, 7, 1));
    EXPECT_EQ(channel.receive(), 7);
}

using ChannelDeathTest = testing::Test;

TEST(ChannelDeathTest, AReceiveThatCanNeverCompleteEndsTheProcessAsADeadlock) {
    EXPECT_EXIT(
        {
            IntChannel empty;
            (void)empty.receive();
        },
        testing::ExitedWithCode(2), "deadlock");
    // A sender parked on another channel is no help: nobody takes busy's offer, so idle still
    // waits for ever.
    EXPECT_EXIT(
        {
            IntChannel busy;
            IntChannel idle;
            runtime::start(sendFrom(busy, 1, 1));
            (void)idle.receive();
        },
        testing::ExitedWithCode(2), "deadlock");
}

}  // namespace
