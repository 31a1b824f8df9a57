/*
 * Tests Responder, which forwards one answer to a ReplySink. The first resolve or reject is
 * delivered and later ones are ignored. A responder destroyed or overwritten while unanswered
 * calls the sink's dropped instead. Recording logs each call as text so order and count can be
 * compared.
 */
#include "shell/responder.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The mutex guards answers because a responder may be answered from another thread.
struct Recording : shell::ReplySink {
    std::mutex mutex;
    std::vector<std::string> answers;
    void deliver(bool ok, std::string_view json) override {
        std::lock_guard lock(mutex);
        answers.push_back((ok ? "ok " : "err ") + std::string(json));
    }
    void dropped() override {
        std::lock_guard lock(mutex);
        answers.push_back("dropped");
    }
};

TEST(Responder, AnswersExactlyOnce) {
    struct Case {
        const char* name;
        void (*act)(shell::Responder&);
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"resolve", [](shell::Responder& r) { r.resolve("1"); }, {"ok 1"}},
        {"reject",
         [](shell::Responder& r) { r.reject(R"({"code":"X"})"); },
         {R"(err {"code":"X"})"}},
        {"resolve twice",
         [](shell::Responder& r) {
             r.resolve("1");
             r.resolve("2");
             r.reject("3");
         },
         {"ok 1"}},
        {"dropped", [](shell::Responder&) {}, {"dropped"}},
        {"moved away and dropped",
         [](shell::Responder& r) {
             // Moving transfers the duty to answer: other reports dropped when it leaves scope
             // unanswered, while the moved-from r delivers nothing.
             shell::Responder other(std::move(r));
             r.resolve("late");  // the moved-from one answers nothing
         },
         {"dropped"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sink = std::make_shared<Recording>();
        {
            shell::Responder r(sink);
            EXPECT_TRUE(r);
            c.act(r);
        }
        EXPECT_EQ(sink->answers, c.expected);
    }
}

TEST(Responder, AssigningOverAnUnansweredResponderDropsIt) {
    auto first = std::make_shared<Recording>();
    auto second = std::make_shared<Recording>();
    shell::Responder a(first);
    shell::Responder b(second);
    // Move assignment drops a's unanswered sink first, then takes over b's; once a has resolved,
    // it converts to false.
    a = std::move(b);
    EXPECT_EQ(first->answers, std::vector<std::string>{"dropped"});
    a.resolve("null");
    EXPECT_EQ(second->answers, std::vector<std::string>{"ok null"});
    EXPECT_FALSE(a);
}

TEST(Responder, MayBeAnsweredFromAnotherThread) {
    auto sink = std::make_shared<Recording>();
    shell::Responder r(sink);
    // The responder is moved into the thread, so only that thread answers; the join ensures
    // delivery has happened before the check.
    std::thread t([r = std::move(r)]() mutable { r.resolve("\"done\""); });
    t.join();
    EXPECT_EQ(sink->answers, std::vector<std::string>{"ok \"done\""});
}

}  // namespace
