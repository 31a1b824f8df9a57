#include "parallel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace zarvo_wallet_core {
namespace {

/// What a work item throws: the index it was called for.
struct Thrown {
    std::size_t index;
};

/// Holds the first call of every batch until `threads` such calls have begun, so each of that
/// many threads owns one batch and items in different batches run on different threads. When a
/// thread never comes (one that could not start), it gives up after a generous bound and holds
/// nothing more, so that the test fails instead of hanging.
class Hold {
  public:
    explicit Hold(std::size_t threads) : m_threads(threads) {}
    void arrive() {
        std::unique_lock lock(m_mutex);
        ++m_arrived;
        m_all.notify_all();
        const auto all = [&] { return m_gave_up || m_arrived >= m_threads; };
        if (!m_all.wait_for(lock, GIVE_UP_AFTER, all)) {
            m_gave_up = true;
            m_all.notify_all();
        }
    }
    bool gave_up() {
        const std::lock_guard lock(m_mutex);
        return m_gave_up;
    }

  private:
    static constexpr std::chrono::seconds GIVE_UP_AFTER{10};
    std::mutex m_mutex;
    std::condition_variable m_all;
    std::size_t m_threads;
    std::size_t m_arrived = 0;
    bool m_gave_up = false;
};

struct Case {
    const char* why;
    std::set<std::size_t> refusing;
    std::set<std::size_t> throwing;
    std::optional<std::size_t> thrown;  // the index whose exception reaches the caller
};

/// What a caller sees of one run: each index's call in order up to the first that stopped the
/// run ('+' went on, '-' refused, '!' threw, '.' never called), the exception it got, and whether
/// every thread came to the hold.
struct Outcome {
    std::string calls;
    std::optional<std::size_t> thrown;
    bool held = true;
};

Outcome run(const Case& c, std::size_t count, std::size_t threads) {
    std::string calls(count, '.');
    Hold hold(threads);
    Outcome out;
    try {
        parallel::for_each_index(
            count,
            [&](std::size_t i) {
                if (i % parallel::BATCH == 0) hold.arrive();
                if (c.throwing.contains(i)) {
                    calls[i] = '!';
                    throw Thrown{i};
                }
                calls[i] = c.refusing.contains(i) ? '-' : '+';
                return calls[i] == '+';
            },
            threads);
    } catch (const Thrown& thrown) {
        out.thrown = thrown.index;
    }
    out.held = !hold.gave_up();
    const auto stop = std::ranges::find_if(calls, [](char call) { return call != '+'; });
    out.calls.assign(calls.begin(), stop == calls.end() ? stop : stop + 1);
    return out;
}

TEST(Parallel, SideBySideTheCallerSeesWhatOnePassInOrderWouldSee) {
    const std::size_t threads = std::min(std::thread::hardware_concurrency(), 4u);
    if (threads < 2) GTEST_SKIP() << "one core: every call runs on the caller's thread";
    // One batch a thread: the first and the last index lie in batches of different threads, so at
    // least one of them runs on a helper.
    const std::size_t count = threads * parallel::BATCH;
    const std::size_t middle = count / 2;
    const std::size_t last = count - 1;
    const Case cases[] = {
        {"every call goes on", {}, {}, std::nullopt},
        {"refused at the first index, in the middle and at the end",
         {0, middle, last},
         {},
         std::nullopt},
        {"refused in the middle and at the end", {middle, last}, {}, std::nullopt},
        {"refused before a throw", {middle}, {last}, std::nullopt},
        {"thrown before a refusal", {last}, {middle}, middle},
        // Thrown on helper threads, these ended the process.
        {"thrown at the first index, in the middle and at the end", {}, {0, middle, last}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Outcome one_pass = run(c, count, 1);
        EXPECT_EQ(one_pass.thrown, c.thrown);
        const Outcome side_by_side = run(c, count, threads);
        ASSERT_TRUE(side_by_side.held) << "a helper thread never came";
        EXPECT_EQ(side_by_side.calls, one_pass.calls);
        EXPECT_EQ(side_by_side.thrown, one_pass.thrown);
    }
}

}  // namespace
}  // namespace zarvo_wallet_core
