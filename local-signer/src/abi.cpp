#include "local-signer/abi.hpp"

#include <algorithm>

namespace zarvo_local_signer {
namespace {

constexpr std::array<std::uint8_t, 4> TRANSFER_SELECTOR{0xa9, 0x05, 0x9c, 0xbb};
constexpr std::array<std::uint8_t, 4> EXECUTE_SELECTOR{0xdf, 0x90, 0x5c, 0xaf};
// The tuple's head: from, to, value, gas, deadline and the offsets of data and signature.
constexpr std::size_t TUPLE_HEAD = 7 * 32;

constexpr std::size_t padded(std::size_t size) {
    return (size + 31) / 32 * 32;
}

void append(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void append_word(std::vector<std::uint8_t>& out, std::uint64_t value) {
    append(out, base::U256::from_u64(value).to_be());
}

// A dynamic `bytes` tail: its length word, then the bytes padded with zeros to whole words.
void append_bytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    append_word(out, bytes.size());
    append(out, bytes);
    out.resize(out.size() + padded(bytes.size()) - bytes.size(), 0);
}

}  // namespace

Word address_word(const Address& address) {
    Word word{};
    std::copy(address.begin(), address.end(), word.end() - address.size());
    return word;
}

std::array<std::uint8_t, transferCall::SIZE> transferCall::encode() const {
    std::array<std::uint8_t, SIZE> out{};
    const Word recipient = address_word(to);
    const Word value = amount.to_be();
    auto it = std::copy(TRANSFER_SELECTOR.begin(), TRANSFER_SELECTOR.end(), out.begin());
    it = std::copy(recipient.begin(), recipient.end(), it);
    std::copy(value.begin(), value.end(), it);
    return out;
}

std::vector<std::uint8_t> executeCall::encode() const {
    std::vector<std::uint8_t> out;
    out.reserve(4 + 32 + TUPLE_HEAD + 32 + padded(data.size()) + 32 + padded(signature.size()));
    append(out, EXECUTE_SELECTOR);
    // The one argument is a dynamic tuple, so the call's head holds only its offset.
    append_word(out, 32);
    append(out, address_word(from));
    append(out, address_word(to));
    append(out, value.to_be());
    append(out, gas.to_be());
    append_word(out, deadline);
    append_word(out, TUPLE_HEAD);
    append_word(out, TUPLE_HEAD + 32 + padded(data.size()));
    append_bytes(out, data);
    append_bytes(out, signature);
    return out;
}

}  // namespace zarvo_local_signer
