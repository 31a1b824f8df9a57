/*
 * Computes 256-bit Keccak digests with a streaming hasher. `update` fills a 136-byte block and
 * absorbs each full one into the 25-lane state through `keccak_f`. `finalize` pads the partial
 * block, absorbs it, copies out 32 bytes, then wipes the state and the block. The free `keccak256`
 * functions run both calls on a fresh hasher.
 */
#include "base/keccak.hpp"

#include <bit>
#include <cstring>

#include "base/secret.hpp"

namespace base {
namespace {

// The 200-byte state minus twice the 32-byte digest: 200 - 64 = 136, which is 17 lanes in
// `absorb`.
constexpr std::size_t RATE = 136;  // bytes absorbed per permutation for a 256-bit digest

constexpr std::uint64_t ROUND_CONSTANTS[24] = {
    0x0000000000000001, 0x0000000000008082, 0x800000000000808a, 0x8000000080008000,
    0x000000000000808b, 0x0000000080000001, 0x8000000080008081, 0x8000000000008009,
    0x000000000000008a, 0x0000000000000088, 0x0000000080008009, 0x000000008000000a,
    0x000000008000808b, 0x800000000000008b, 0x8000000000008089, 0x8000000000008003,
    0x8000000000008002, 0x8000000000000080, 0x000000000000800a, 0x800000008000000a,
    0x8000000080008081, 0x8000000000008080, 0x0000000080000001, 0x8000000080008008,
};

// The rho and pi steps as one move: lane i goes to DESTINATION[i], rotated left by ROTATION[i].
struct LaneMove {
    std::array<int, 25> destination;
    std::array<int, 25> rotation;
};

// Example: i = 0 sends lane 1 to lane 10 rotated by 1, and i = 1 sends lane 10 to lane 7 rotated
// by 3. Lane 0 is never assigned, so the zero-initialised `m` leaves it at destination 0 with
// rotation 0.
constexpr LaneMove lane_moves() {
    // The usual cycle form: starting at lane 1, each lane moves to the next one of PI_CYCLE,
    // rotated by the triangular numbers 1, 3, 6, ... modulo 64.
    constexpr int PI_CYCLE[24] = {10, 7,  11, 17, 18, 3, 5,  16, 8,  21, 24, 4,
                                  15, 23, 19, 13, 12, 2, 20, 14, 22, 9,  6,  1};
    LaneMove m{};
    int from = 1;
    for (int i = 0; i < 24; ++i) {
        m.destination[from] = PI_CYCLE[i];
        // The last step, i = 23, gives 24 * 25 / 2 = 300, and 300 % 64 = 44.
        m.rotation[from] = ((i + 1) * (i + 2) / 2) % 64;
        from = PI_CYCLE[i];
    }
    return m;  // lane 0 stays in place unrotated
}

constexpr LaneMove MOVES = lane_moves();

// Fully unrolled, so every index is a constant and the lanes stay in registers.
void keccak_f(std::array<std::uint64_t, 25>& state) {
    std::uint64_t a[25];
    std::uint64_t b[25];
    std::memcpy(a, state.data(), sizeof(a));
    for (const std::uint64_t rc : ROUND_CONSTANTS) {
        std::uint64_t c[5];
#pragma GCC unroll 5
        // Theta: each column's parity, which is then folded into the two neighbouring columns.
        for (int x = 0; x < 5; ++x) c[x] = a[x] ^ a[x + 5] ^ a[x + 10] ^ a[x + 15] ^ a[x + 20];
#pragma GCC unroll 5
        for (int x = 0; x < 5; ++x) {
            const std::uint64_t d = c[(x + 4) % 5] ^ std::rotl(c[(x + 1) % 5], 1);
#pragma GCC unroll 5
            for (int y = 0; y < 25; y += 5) a[y + x] ^= d;
        }
#pragma GCC unroll 25
        for (int i = 0; i < 25; ++i) b[MOVES.destination[i]] = std::rotl(a[i], MOVES.rotation[i]);
#pragma GCC unroll 5
        for (int y = 0; y < 25; y += 5) {
#pragma GCC unroll 5
            for (int x = 0; x < 5; ++x) {
                // Chi: combines each lane with the next two in its row. It reads only `b`, so
                // updating `a` in place is sound.
                a[y + x] = b[y + x] ^ (~b[y + (x + 1) % 5] & b[y + (x + 2) % 5]);
            }
        }
        a[0] ^= rc;
    }
    std::memcpy(state.data(), a, sizeof(a));
    // The working copies hold state derived from the input, so they do not stay on the stack.
    wipe(a, sizeof(a));
    wipe(b, sizeof(b));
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
    // Tops up a partial block first. With 100 bytes buffered and 50 new, 36 complete the block,
    // which is absorbed, and the other 14 start the next block.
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
    // Whole blocks are absorbed straight from the input without being copied.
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
    // Keccak padding: 0x01 after the data and 0x80 in the last byte. When 135 bytes are buffered,
    // both land on one byte, which becomes 0x81.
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
