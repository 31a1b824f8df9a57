#include "wallet-core/clock.hpp"

#include <ratio>

namespace zarvo_wallet_core {

std::int64_t SystemClock::wall_ms() const {
    return wall_ms_at(std::chrono::system_clock::now());
}

std::chrono::nanoseconds SystemClock::elapsed() const {
    return std::chrono::steady_clock::now() - m_start;
}

std::int64_t SystemClock::wall_ms_at(std::chrono::system_clock::time_point time) {
    const auto since_epoch = time.time_since_epoch();
    if (since_epoch.count() < 0) return 0;
    // Ticks no longer than a millisecond in a signed 64-bit count always fit in milliseconds,
    // so the result never needs capping at the largest signed 64-bit value.
    static_assert(std::ratio_less_equal_v<std::chrono::system_clock::period, std::milli> &&
                  sizeof(std::chrono::system_clock::rep) <= sizeof(std::int64_t));
    return std::chrono::floor<std::chrono::milliseconds>(since_epoch).count();
}

}  // namespace zarvo_wallet_core
