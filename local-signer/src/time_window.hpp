#pragma once

#include <cstdint>
#include <limits>

namespace zarvo_local_signer {

/// True when now < deadline <= now + span, the sum saturating at the largest 64-bit value.
constexpr bool within_window(std::uint64_t deadline, std::uint64_t now, std::uint64_t span) {
    constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t last = now > MAX - span ? MAX : now + span;
    return now < deadline && deadline <= last;
}

}  // namespace zarvo_local_signer
