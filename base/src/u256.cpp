/*
 * Implements a 256-bit unsigned integer as four 64-bit limbs, least significant first, with
 * 128-bit intermediates holding products and carries. The byte conversions put limb 3's top byte
 * first in big-endian order. from_decimal folds 19-digit chunks in through mul_add_small, and
 * to_decimal peels off digits with div_small. Addition, subtraction and multiplication return
 * nullopt on overflow or underflow instead of wrapping.
 */
#include "base/u256.hpp"

#include <algorithm>

namespace base {
namespace {

__extension__ typedef unsigned __int128 u128;

// value * m + add, or nullopt on overflow.
std::optional<U256> mul_add_small(const U256& value, std::uint64_t m, std::uint64_t add) {
    U256 out;
    std::uint64_t carry = add;
    for (std::size_t i = 0; i < 4; ++i) {
        // The worst case (2^64-1)·(2^64-1) + (2^64-1) equals 2^128 - 2^64, which still fits in
        // u128.
        const u128 t = static_cast<u128>(value.limbs[i]) * m + carry;
        out.limbs[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry != 0) return std::nullopt;
    return out;
}

// Divides value by d in place and returns the remainder.
std::uint64_t div_small(U256& value, std::uint64_t d) {
    u128 rem = 0;
    // This runs from the top limb down. Because rem < d, the value rem·2^64 + limb is below
    // d·2^64, so each quotient fits in 64 bits.
    for (std::size_t i = 4; i-- > 0;) {
        const u128 cur = rem << 64 | value.limbs[i];
        value.limbs[i] = static_cast<std::uint64_t>(cur / d);
        rem = cur % d;
    }
    return static_cast<std::uint64_t>(rem);
}

}  // namespace

U256 U256::max() {
    return U256{{~0ULL, ~0ULL, ~0ULL, ~0ULL}};
}

U256 U256::from_be(std::span<const std::uint8_t, 32> word) {
    U256 out;
    for (std::size_t i = 0; i < 32; ++i) {
        // Byte i goes to limb 3 - i/8 at shift 56 - 8·(i%8). For example, i=0 fills bits 56–63 of
        // limb 3 and i=31 fills bits 0–7 of limb 0.
        out.limbs[3 - i / 8] |= static_cast<std::uint64_t>(word[i]) << (56 - 8 * (i % 8));
    }
    return out;
}

std::optional<U256> U256::from_be_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > 32) return std::nullopt;
    std::array<std::uint8_t, 32> word{};
    // Shorter input is right-aligned. For example, {0x01, 0x02} lands in word[30] and word[31] and
    // gives 258. An empty span gives zero.
    std::copy(bytes.begin(), bytes.end(), word.end() - static_cast<std::ptrdiff_t>(bytes.size()));
    return from_be(word);
}

std::optional<U256> U256::from_decimal(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    // Up to 19 digits fit in one 64-bit word, so the number grows by one multiply a chunk.
    constexpr std::size_t CHUNK = 19;
    U256 out;
    while (!digits.empty()) {
        const std::size_t n = std::min(CHUNK, digits.size());
        std::uint64_t chunk = 0;
        std::uint64_t scale = 1;
        for (const char c : digits.substr(0, n)) {
            if (c < '0' || c > '9') return std::nullopt;
            chunk = chunk * 10 + static_cast<std::uint64_t>(c - '0');
            // scale ends as 10^n. For "12345" that is one chunk, so out = 0·100000 + 12345. Twenty
            // digits become 19 digits, then out·10 plus the last digit. The largest scale, 10^19,
            // still fits in 64 bits.
            scale *= 10;
        }
        const auto next = mul_add_small(out, scale, chunk);
        if (!next) return std::nullopt;
        out = *next;
        digits.remove_prefix(n);
    }
    return out;
}

std::array<std::uint8_t, 32> U256::to_be() const {
    std::array<std::uint8_t, 32> out;
    for (std::size_t i = 0; i < 32; ++i) {
        out[i] = static_cast<std::uint8_t>(limbs[3 - i / 8] >> (56 - 8 * (i % 8)));
    }
    return out;
}

std::string U256::to_minimal_be() const {
    const auto word = to_be();
    const auto first =
        std::find_if(word.begin(), word.end(), [](std::uint8_t b) { return b != 0; });
    // Leading zero bytes are dropped, so zero yields an empty string.
    return std::string(first, word.end());
}

std::string U256::to_decimal() const {
    if (is_zero()) return "0";
    U256 rest = *this;
    std::string out;
    while (!rest.is_zero()) out.push_back(static_cast<char>('0' + div_small(rest, 10)));
    std::reverse(out.begin(), out.end());
    return out;
}

std::optional<std::uint64_t> U256::to_u64() const {
    if ((limbs[1] | limbs[2] | limbs[3]) != 0) return std::nullopt;
    return limbs[0];
}

std::strong_ordering operator<=>(const U256& a, const U256& b) {
    for (std::size_t i = 4; i-- > 0;) {
        // Comparison starts at the most significant limb, and the first limb that differs decides.
        if (a.limbs[i] != b.limbs[i]) return a.limbs[i] <=> b.limbs[i];
    }
    return std::strong_ordering::equal;
}

std::optional<U256> checked_add(const U256& a, const U256& b) {
    U256 out;
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const u128 t = static_cast<u128>(a.limbs[i]) + b.limbs[i] + carry;
        out.limbs[i] = static_cast<std::uint64_t>(t);
        carry = static_cast<std::uint64_t>(t >> 64);
    }
    if (carry != 0) return std::nullopt;
    return out;
}

std::optional<U256> checked_sub(const U256& a, const U256& b) {
    // Refusing a < b up front means the loop never ends with a pending borrow.
    if (a < b) return std::nullopt;
    U256 out;
    std::uint64_t borrow = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint64_t t = a.limbs[i] - b.limbs[i] - borrow;
        // A borrow goes out when this limb of a is smaller, or when the limbs are equal and a
        // borrow came in.
        borrow = (a.limbs[i] < b.limbs[i] || (a.limbs[i] == b.limbs[i] && borrow)) ? 1 : 0;
        out.limbs[i] = t;
    }
    return out;
}

std::optional<U256> checked_mul(const U256& a, const U256& b) {
    std::array<std::uint64_t, 8> wide{};
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint64_t carry = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            // The product of two limbs, plus an earlier partial word, plus the carry, stays at or
            // below 2^128 - 1.
            const u128 t = static_cast<u128>(a.limbs[i]) * b.limbs[j] + wide[i + j] + carry;
            wide[i + j] = static_cast<std::uint64_t>(t);
            carry = static_cast<std::uint64_t>(t >> 64);
        }
        wide[i + 4] = carry;
    }
    // Any nonzero upper word means the product is at least 2^256.
    if ((wide[4] | wide[5] | wide[6] | wide[7]) != 0) return std::nullopt;
    return U256{{wide[0], wide[1], wide[2], wide[3]}};
}

}  // namespace base
