#pragma once

#include <cstdint>
#include <limits>

// Unix seconds (the signer's and the private-token records' unit) beside the clock's milliseconds.
namespace zarvo_wallet_core::unix_time {

/// Whole Unix seconds of a wall-clock reading; a time before the epoch counts as the epoch.
inline std::uint64_t seconds(std::int64_t wall_ms) {
    return wall_ms <= 0 ? 0 : static_cast<std::uint64_t>(wall_ms / 1000);
}

/// Unix seconds as milliseconds, capped at the largest signed 64-bit value.
inline std::int64_t milliseconds(std::uint64_t seconds) {
    constexpr std::uint64_t LAST = std::numeric_limits<std::int64_t>::max() / 1000;
    return seconds > LAST ? std::numeric_limits<std::int64_t>::max()
                          : static_cast<std::int64_t>(seconds * 1000);
}

}  // namespace zarvo_wallet_core::unix_time
