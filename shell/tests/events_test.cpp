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

    const auto scripts = hub.dispatch_scripts("wallet-state", R"({"revision":3})");
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0],
              "window.__ZARVO__.__dispatch(7,JSON.parse(\"{\\\"event\\\":\\\"wallet-state\\\","
              "\\\"id\\\":" +
                  std::to_string(first) + ",\\\"payload\\\":{\\\"revision\\\":3}}\"));");
    EXPECT_NE(scripts[1].find("__dispatch(9,"), std::string::npos);
    EXPECT_TRUE(hub.dispatch_scripts("other", "1").empty());
}

TEST(EventHub, UnlistenRemovesOnlyTheNamedListener) {
    EventHub hub;
    const auto a = hub.listen("e", 1);
    const auto b = hub.listen("e", 2);
    hub.unlisten("other", a);  // the event must match too
    hub.unlisten("e", 999);
    EXPECT_EQ(hub.dispatch_scripts("e", "null").size(), 2u);
    hub.unlisten("e", a);
    const auto left = hub.dispatch_scripts("e", "null");
    ASSERT_EQ(left.size(), 1u);
    EXPECT_NE(left[0].find("__dispatch(2,"), std::string::npos);
    hub.unlisten("e", b);
    EXPECT_TRUE(hub.dispatch_scripts("e", "null").empty());
}

TEST(EventHub, ClearForgetsEveryListenerButIdsKeepRising) {
    EventHub hub;
    const auto before = hub.listen("e", 1);
    hub.clear();
    EXPECT_TRUE(hub.dispatch_scripts("e", "null").empty());
    EXPECT_GT(hub.listen("e", 1), before);
}

TEST(EventHub, EventNameAndPayloadCannotBreakOutOfTheScript) {
    EventHub hub;
    hub.listen("a\"b", 1);
    const auto scripts = hub.dispatch_scripts("a\"b", "\"</script>\\u2028\"");
    ASSERT_EQ(scripts.size(), 1u);
    // Everything after the handler id sits inside one string literal handed to JSON.parse.
    const std::string& s = scripts[0];
    const auto open = s.find("JSON.parse(\"");
    ASSERT_NE(open, std::string::npos);
    EXPECT_TRUE(s.ends_with("\"));"));
    const std::string inner = s.substr(open + 12, s.size() - open - 12 - 4);
    for (std::size_t i = 0; i < inner.size(); ++i) {
        if (inner[i] == '\\') {
            ++i;
            continue;
        }
        EXPECT_NE(inner[i], '"') << "unescaped quote at " << i << " in " << inner;
    }
}

}  // namespace
