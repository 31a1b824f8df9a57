/*
 * Tests OneShot, a sender and receiver pair that carries one value. wait yields the first value
 * sent, or the CHANNEL_CLOSED error. That error comes when the sender was dropped or overwritten
 * unsent, or when the value was already taken.
 */
#include "shell/one_shot.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

namespace {

using Channel = shell::OneShot<std::optional<std::string>>;

TEST(OneShot, CarriesOneValueAcrossThreads) {
    auto [sender, receiver] = Channel::make();
    std::thread t([s = std::move(sender)]() mutable { s.send(std::string("/tmp/a.json")); });
    auto answer = receiver.wait();
    t.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->value_or(""), "/tmp/a.json");
}

TEST(OneShot, AnEmptyAnswerIsAValueNotAClosedChannel) {
    auto [sender, receiver] = Channel::make();
    // The channel's value type is itself optional, so sending nullopt is a real answer and
    // distinct from a closed channel.
    sender.send(std::nullopt);
    auto answer = receiver.wait();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->has_value());
}

TEST(OneShot, DroppingTheSenderUnsentClosesTheChannel) {
    auto [sender, receiver] = Channel::make();
    std::thread t([s = std::move(sender)] {});
    t.join();
    auto answer = receiver.wait();
    ASSERT_FALSE(answer.has_value());
    EXPECT_EQ(answer.error(), "CHANNEL_CLOSED");
}

TEST(OneShot, OnlyTheFirstSendCountsAndTheValueIsTakenOnce) {
    auto [sender, receiver] = Channel::make();
    sender.send(std::string("first"));
    sender.send(std::string("second"));
    EXPECT_EQ(receiver.wait()->value_or(""), "first");
    // A second wait, after the value was taken, reports closed rather than blocking or repeating
    // the value.
    EXPECT_EQ(receiver.wait().error(), "CHANNEL_CLOSED");
}

TEST(OneShot, AssigningOverALiveSenderClosesItsChannel) {
    auto [first, first_receiver] = Channel::make();
    auto [second, second_receiver] = Channel::make();
    first = std::move(second);
    EXPECT_EQ(first_receiver.wait().error(), "CHANNEL_CLOSED");
    first.send(std::string("x"));
    EXPECT_EQ(second_receiver.wait()->value_or(""), "x");
}

}  // namespace
