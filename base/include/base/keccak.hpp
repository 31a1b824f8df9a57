#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace base {

using Hash32 = std::array<std::uint8_t, 32>;

/// Incremental Keccak-256 with the original Keccak padding (0x01), as Ethereum uses it;
/// not SHA3-256, which pads with 0x06.
class Keccak256 {
  public:
    Keccak256& update(std::span<const std::uint8_t> bytes);
    Keccak256& update(std::string_view text);
    /// Pads, squeezes the digest and wipes the state; the object must not be updated afterwards.
    Hash32 finalize();

  private:
    std::array<std::uint64_t, 25> m_state{};
    std::array<std::uint8_t, 136> m_block{};
    std::size_t m_used = 0;
};

Hash32 keccak256(std::span<const std::uint8_t> bytes);
Hash32 keccak256(std::string_view text);

}  // namespace base
