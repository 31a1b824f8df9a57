/*
 * Tests MainQueue, which runs posted jobs on the thread that iterates its GMainContext. The
 * fixture gives each test its own context, driven by the test thread through run_until. The tests
 * check per-thread post order across four threads, that a job posted from a job waits behind
 * queued ones, and that close destroys pending and later jobs unrun.
 */
#include "main_queue.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using shell::detail::MainQueue;

/// A private main context driven by the test thread, as the GTK loop drives the default one.
class MainQueueTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_context = g_main_context_new();
        m_queue = MainQueue::make(m_context);
    }
    // The queue is reset before the context reference it was made with is released.
    void TearDown() override {
        m_queue.reset();
        g_main_context_unref(m_context);
    }
    void run_until(const std::function<bool()>& done) {
        while (!done()) g_main_context_iteration(m_context, TRUE);
    }

    GMainContext* m_context = nullptr;
    std::shared_ptr<MainQueue> m_queue;
};

TEST_F(MainQueueTest, JobsFromFourThreadsRunOnTheLoopThreadInPostOrderPerThread) {
    constexpr int THREADS = 4;
    constexpr int EACH = 1000;
    std::vector<std::vector<int>> seen(THREADS);  // touched only by jobs, on this thread
    int ran = 0;
    const auto loop_thread = std::this_thread::get_id();
    bool all_on_loop_thread = true;
    std::vector<std::thread> posters;
    for (int t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 0; i < EACH; ++i) {
                m_queue->post([&, t, i] {
                    all_on_loop_thread &= std::this_thread::get_id() == loop_thread;
                    seen[t].push_back(i);
                    ++ran;
                });
            }
        });
    }
    // The test thread drives the loop until every job has run; posters may still be posting
    // meanwhile, so they are joined only afterwards.
    run_until([&] { return ran == THREADS * EACH; });
    for (auto& p : posters) p.join();
    EXPECT_TRUE(all_on_loop_thread);
    for (int t = 0; t < THREADS; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(EACH));
        for (int i = 0; i < EACH; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(MainQueueTest, AJobPostedByAJobRunsAfterTheOnesAlreadyQueued) {
    std::vector<int> order;
    m_queue->post([&] {
        order.push_back(1);
        m_queue->post([&] { order.push_back(3); });
    });
    m_queue->post([&] { order.push_back(2); });
    run_until([&] { return order.size() == 3; });
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainQueueTest, CloseDestroysQueuedAndLaterJobsUnrun) {
    auto witness = std::make_shared<int>(0);
    bool ran = false;
    m_queue->post([witness, &ran] { ran = true; });
    m_queue->close();
    m_queue->post([witness, &ran] { ran = true; });
    // The two job closures were the only other owners of witness, so a count of 1 shows that
    // neither the queued job nor the one posted after close is still held.
    EXPECT_EQ(witness.use_count(), 1);  // both jobs are gone
    while (g_main_context_iteration(m_context, FALSE)) {
    }
    EXPECT_FALSE(ran);
}

}  // namespace
