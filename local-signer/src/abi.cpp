#include "local-signer/abi.hpp"

#include <algorithm>
#include <cassert>

namespace zarvo_local_signer {
namespace {

constexpr std::array<std::uint8_t, 4> TRANSFER_SELECTOR{0xa9, 0x05, 0x9c, 0xbb};
constexpr std::array<std::uint8_t, 4> EXECUTE_SELECTOR{0xdf, 0x90, 0x5c, 0xaf};
// The tuple's head: from, to, value, gas, deadline and the offsets of data and signature.
constexpr std::size_t TUPLE_HEAD = 7 * 32;

constexpr std::size_t padded(std::size_t size) {
    return (size + 31) / 32 * 32;
}

// Fills a buffer whose size is known in advance, front to back.
class Writer {
  public:
    explicit Writer(std::size_t size) : m_out(size, 0) {}

    void bytes(std::span<const std::uint8_t> bytes) {
        assert(bytes.size() <= m_out.size() - m_at);
        std::copy(bytes.begin(), bytes.end(), m_out.data() + m_at);
        m_at += bytes.size();
    }
    void word(std::uint64_t value) { bytes(base::U256::from_u64(value).to_be()); }
    // A dynamic `bytes` tail: its length word, then the bytes padded with zeros to whole words.
    void tail(std::span<const std::uint8_t> tail) {
        word(tail.size());
        bytes(tail);
        m_at += padded(tail.size()) - tail.size();
    }

    std::vector<std::uint8_t> take() {
        // The size was computed from the same parts that were written.
        assert(m_at == m_out.size());
        return std::move(m_out);
    }

  private:
    std::vector<std::uint8_t> m_out;
    std::size_t m_at = 0;
};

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
    Writer out(EXECUTE_SELECTOR.size() + 32 + TUPLE_HEAD + 32 + padded(data.size()) + 32 +
               padded(signature.size()));
    out.bytes(EXECUTE_SELECTOR);
    // The one argument is a dynamic tuple, so the call's head holds only its offset.
    out.word(32);
    out.bytes(address_word(from));
    out.bytes(address_word(to));
    out.bytes(value.to_be());
    out.bytes(gas.to_be());
    out.word(deadline);
    out.word(TUPLE_HEAD);
    out.word(TUPLE_HEAD + 32 + padded(data.size()));
    out.tail(data);
    out.tail(signature);
    return out.take();
}

}  // namespace zarvo_local_signer
