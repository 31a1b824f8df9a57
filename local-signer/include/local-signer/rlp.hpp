#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "base/u256.hpp"

namespace zarvo_local_signer {

/// Builds one RLP list of byte strings and integers, in the order they are added.
class RlpList {
  public:
    /// Adds a byte string.
    RlpList& bytes(std::span<const std::uint8_t> item);
    /// Adds an integer as its big-endian bytes without leading zeros (zero is the empty string).
    RlpList& integer(const base::U256& value);

    /// The list's header followed by its items.
    std::vector<std::uint8_t> encode() const;

  private:
    std::vector<std::uint8_t> m_payload;
};

/// One RLP list of byte strings decoded from the front of a buffer.
struct RlpDecoded {
    /// The items in order, as views into the decoded buffer.
    std::vector<std::span<const std::uint8_t>> items;
    /// The bytes after the list, a view into the decoded buffer.
    std::span<const std::uint8_t> rest;
};

/// Decodes the RLP list at the start of `input`, whose items must all be byte strings (no nested
/// list), at most `max_items` of them. Only the canonical encoding is accepted: a single byte
/// below 0x80 stands for itself, and a length is written in the shortest form. Every length is
/// checked against the bytes that remain before it is used. Fails with "invalid rlp".
[[nodiscard]] base::Result<RlpDecoded> rlp_decode_list(std::span<const std::uint8_t> input,
                                                       std::size_t max_items);

/// Reads an RLP integer item: at most 32 bytes, no leading zero byte (zero is the empty string).
std::optional<base::U256> rlp_integer(std::span<const std::uint8_t> item);

}  // namespace zarvo_local_signer
