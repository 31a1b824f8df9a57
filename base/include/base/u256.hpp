#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace base {

/// Unsigned 256-bit integer; limbs are little-endian 64-bit words.
struct U256 {
    std::array<std::uint64_t, 4> limbs{};

    static constexpr U256 from_u64(std::uint64_t v) { return U256{{v, 0, 0, 0}}; }
    static U256 max();
    /// Reads a 32-byte big-endian word.
    static U256 from_be(std::span<const std::uint8_t, 32> word);
    /// Reads up to 32 big-endian bytes; nullopt when longer.
    static std::optional<U256> from_be_bytes(std::span<const std::uint8_t> bytes);

    /// Reads plain decimal digits "0"-"9" (at least one; leading zeros allowed here).
    /// nullopt on any other character or on overflow past 2^256 - 1.
    static std::optional<U256> from_decimal(std::string_view digits);

    std::array<std::uint8_t, 32> to_be() const;
    /// Big-endian bytes without leading zero bytes; empty for zero (the RLP integer form).
    std::string to_minimal_be() const;
    std::string to_decimal() const;

    bool is_zero() const { return (limbs[0] | limbs[1] | limbs[2] | limbs[3]) == 0; }
    /// The value when it fits in 64 bits.
    std::optional<std::uint64_t> to_u64() const;

    friend bool operator==(const U256&, const U256&) = default;
    friend std::strong_ordering operator<=>(const U256& a, const U256& b);
};

/// a + b, or nullopt on overflow.
std::optional<U256> checked_add(const U256& a, const U256& b);
/// a - b, or nullopt when b > a.
std::optional<U256> checked_sub(const U256& a, const U256& b);
/// a * b, or nullopt on overflow.
std::optional<U256> checked_mul(const U256& a, const U256& b);

}  // namespace base
