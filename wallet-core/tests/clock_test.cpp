/*
 * Tests SystemClock: wall_ms_at turns a system_clock time point into whole Unix milliseconds,
 * rounding down and giving 0 for any time before the epoch, and elapsed measures monotonic time
 * from the clock's construction.
 */
#include "wallet-core/clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

namespace zarvo_wallet_core {
namespace {

using namespace std::chrono_literals;

TEST(SystemClock, WallMillisecondsRoundDownAndStopAtTheEpoch) {
    struct Case {
        std::chrono::nanoseconds since_epoch;
        std::int64_t expected;
    };
    // The -1ns case gives 0 rather than -1, and 1'999'999'999ns gives 1999 rather than 2000; the
    // last case checks the top of the range, 9223372036854775807 ns, comes out as 9223372036854
    // ms.
    const Case cases[] = {
        {-24h, 0},
        {-1ns, 0},
        {0ns, 0},
        {999'999ns, 0},
        {1ms, 1},
        {1'999'999'999ns, 1999},
        {std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max().count() / 1'000'000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since_epoch.count());
        const std::chrono::system_clock::time_point time(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(c.since_epoch));
        EXPECT_EQ(SystemClock::wall_ms_at(time), c.expected);
    }
}

// The one-minute ceiling only bounds the first reading loosely; the second reading must not be
// smaller than the first.
TEST(SystemClock, ElapsedStartsAtMakingAndNeverGoesBack) {
    const SystemClock clock;
    const auto first = clock.elapsed();
    EXPECT_GE(first, 0ns);
    EXPECT_LT(first, 1min);
    EXPECT_GE(clock.elapsed(), first);
}

}  // namespace
}  // namespace zarvo_wallet_core
