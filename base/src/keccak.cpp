#include "base/keccak.hpp"

#include <bit>
#include <cstring>

#include "base/secret.hpp"

namespace base {
namespace {

constexpr std::size_t RATE = 136;  // bytes absorbed per permutation for a 256-bit digest

constexpr std::uint64_t ROUND_CONSTANTS[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// Rotation offsets and lane order of the combined rho and pi steps.
constexpr int ROTATIONS[24] = {1,  3,  6,  10, 15, 21, 28, 36, 45, 55, 2,  14,
                               27, 41, 56, 8,  25, 43, 62, 18, 39, 61, 20, 44};
constexpr int PI_LANES[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                              15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};

void keccak_f(std::array<std::uint64_t, 25>& a) {
    for (const std::uint64_t rc : ROUND_CONSTANTS) {
        std::uint64_t c[5];
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
            for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
        }
        std::uint64_t carried = a[1];
        for (int i = 0; i < 24; ++i) {
            const int lane = PI_LANES[i];
            const std::uint64_t next = a[lane];
            a[lane] = std::rotl(carried, ROTATIONS[i]);
            carried = next;
        }
        for (int y = 0; y < 25; y += 5) {
            std::uint64_t row[5];
            for (int x = 0; x < 5; ++x) row[x] = a[y + x];
            for (int x = 0; x < 5; ++x) a[y + x] = row[x] ^ (~row[(x + 1) % 5] & row[(x + 2) % 5]);
        }
        a[0] ^= rc;
    }
}

void absorb(std::array<std::uint64_t, 25>& state, const std::uint8_t* block) {
    static_assert(std::endian::native == std::endian::little, "lanes are read little-endian");
    for (std::size_t i = 0; i < RATE / 8; ++i) {
        std::uint64_t lane;
        std::memcpy(&lane, block + 8 * i, 8);
        state[i] ^= lane;
    }
    keccak_f(state);
}

}  // namespace

Keccak256& Keccak256::update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    if (m_used > 0) {
        const std::size_t take = std::min(left, RATE - m_used);
        std::memcpy(m_block.data() + m_used, p, take);
        m_used += take;
        p += take;
        left -= take;
        if (m_used < RATE) return *this;
        absorb(m_state, m_block.data());
        m_used = 0;
    }
    for (; left >= RATE; p += RATE, left -= RATE) absorb(m_state, p);
    if (left > 0) std::memcpy(m_block.data(), p, left);
    m_used = left;
    return *this;
}

Keccak256& Keccak256::update(std::string_view text) {
    return update(std::span{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

Hash32 Keccak256::finalize() {
    std::memset(m_block.data() + m_used, 0, RATE - m_used);
    m_block[m_used] ^= 0x01;
    m_block[RATE - 1] ^= 0x80;
    absorb(m_state, m_block.data());
    Hash32 out;
    std::memcpy(out.data(), m_state.data(), out.size());
    wipe(m_state.data(), sizeof(m_state));
    wipe(m_block.data(), m_block.size());
    m_used = 0;
    return out;
}

Hash32 keccak256(std::span<const std::uint8_t> bytes) {
    return Keccak256{}.update(bytes).finalize();
}

Hash32 keccak256(std::string_view text) {
    return Keccak256{}.update(text).finalize();
}

}  // namespace base
