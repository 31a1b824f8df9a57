#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/u256.hpp"
#include "local-signer/secp.hpp"

/// The two Ethereum ABI calls of a forwarded transfer. The lower-case type names are those of the
/// Solidity functions they encode, followed by "Call".
namespace zarvo_local_signer {

/// One 32-byte ABI word.
using Word = std::array<std::uint8_t, 32>;

/// An address as an ABI word: 12 zero bytes, then the 20 address bytes.
Word address_word(const Address& address);

/// The token call transfer(address,uint256).
struct transferCall {
    static constexpr std::size_t SIZE = 68;

    Address to{};
    base::U256 amount;

    /// Selector a9059cbb, the recipient word, the amount as a big-endian word: 68 bytes.
    std::array<std::uint8_t, SIZE> encode() const;
};

/// The forwarder call execute((address,address,uint256,uint256,uint48,bytes,bytes)): the forward
/// request without its nonce, and the request's signature. Views data and signature, which must
/// outlive it.
struct executeCall {
    Address from{};
    Address to{};
    base::U256 value;
    base::U256 gas;
    /// A uint48: the caller keeps it below 2^48.
    std::uint64_t deadline = 0;
    std::span<const std::uint8_t> data;
    std::span<const std::uint8_t> signature;

    /// Selector df905caf and the tuple's standard encoding; 516 bytes for 68 bytes of data and a
    /// 65-byte signature.
    std::vector<std::uint8_t> encode() const;
};

}  // namespace zarvo_local_signer
