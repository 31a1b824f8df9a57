/*
 * Tests EventHub. listen hands out an id per listener, and dispatches builds one record per
 * matching listener in listen order. unlisten needs both the event and the id to match, and clear
 * drops listeners without resetting the id counter.
 */
#include "events.hpp"

#include <gtest/gtest.h>

namespace {

using shell::detail::EventHub;

TEST(EventHub, DispatchesToEveryListenerOfTheEventInListenOrder) {
    EventHub hub;
    const auto first = hub.listen("wallet-state", 7);
    hub.listen("updater-state", 8);
    const auto third = hub.listen("wallet-state", 9);
    EXPECT_NE(first, third);

    const auto sent = hub.dispatches("wallet-state", R"({"revision":3})");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].handler, 7u);
    // The payload is embedded unquoted, as raw JSON text, next to the event name and the id that
    // the first listen returned.
    EXPECT_EQ(sent[0].record, R"({"event":"wallet-state","id":)" + std::to_string(first) +
                                  R"(,"payload":{"revision":3}})");
    EXPECT_EQ(sent[1].handler, 9u);
    EXPECT_TRUE(hub.dispatches("other", "1").empty());
}

TEST(EventHub, UnlistenRemovesOnlyTheNamedListener) {
    EventHub hub;
    const auto a = hub.listen("e", 1);
    const auto b = hub.listen("e", 2);
    hub.unlisten("other", a);  // the event must match too
    hub.unlisten("e", 999);
    EXPECT_EQ(hub.dispatches("e", "null").size(), 2u);
    hub.unlisten("e", a);
    const auto left = hub.dispatches("e", "null");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].handler, 2u);
    hub.unlisten("e", b);
    EXPECT_TRUE(hub.dispatches("e", "null").empty());
}

TEST(EventHub, ClearForgetsEveryListenerButIdsKeepRising) {
    EventHub hub;
    const auto before = hub.listen("e", 1);
    hub.clear();
    EXPECT_TRUE(hub.dispatches("e", "null").empty());
    EXPECT_GT(hub.listen("e", 1), before);
}

TEST(EventHub, AnEventNameIsQuotedInTheRecord) {
    EventHub hub;
    hub.listen("a\"b", 1);
    // The payload passes through as given, while the event name is quoted with its inner quote
    // escaped.
    const auto sent = hub.dispatches("a\"b", "\"\\u2028\"");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].record, R"({"event":"a\"b","id":1,"payload":"\u2028"})");
}

}  // namespace
