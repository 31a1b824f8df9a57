/*
 * Encodes flat RLP lists of byte strings and decodes them again. RlpList collects item encodings
 * in m_payload through bytes and integer, and encode adds the list header once at the end.
 * rlp_decode_list reads one list header, then only string items, refusing nested lists, and
 * returns the items as views into the input along with the bytes that follow the list. read_header
 * enforces the shortest length encoding and refuses a lone byte below 0x80 wrapped in a header.
 */
#include "local-signer/rlp.hpp"

#include <algorithm>

namespace zarvo_local_signer {
namespace {

constexpr base::Code INVALID{"invalid rlp"};
constexpr std::uint8_t STRING_OFFSET = 0x80;
constexpr std::uint8_t LIST_OFFSET = 0xc0;
constexpr std::size_t SHORT_LIMIT = 55;

// Writes a string or list header for a payload of `size` bytes.
void append_header(std::vector<std::uint8_t>& out, std::uint8_t offset, std::size_t size) {
    // A 3-byte string gets the header 0x83. A 300-byte payload (0x012c) gets 0xb9 0x01 0x2c,
    // because 0x80 + 55 + 2 length bytes = 0xb9.
    if (size <= SHORT_LIMIT) {
        out.push_back(static_cast<std::uint8_t>(offset + size));
        return;
    }
    std::uint8_t length[sizeof(std::size_t)];
    std::size_t used = 0;
    // Length bytes are collected least significant first and then written in reverse. The result
    // is big-endian with no leading zero.
    for (std::size_t rest = size; rest != 0; rest >>= 8) {
        length[used++] = static_cast<std::uint8_t>(rest);
    }
    out.push_back(static_cast<std::uint8_t>(offset + SHORT_LIMIT + used));
    while (used > 0) out.push_back(length[--used]);
}

struct Header {
    bool list = false;
    std::size_t header_size = 0;
    std::size_t payload_size = 0;
};

// Reads one item header and checks that its payload fits in `input`.
base::Result<Header> read_header(std::span<const std::uint8_t> input) {
    if (input.empty()) return std::unexpected(INVALID);
    const std::uint8_t prefix = input[0];
    // A byte below 0x80 is a one-byte string with no header: header_size 0 and payload_size 1.
    if (prefix < STRING_OFFSET) return Header{false, 0, 1};
    const bool list = prefix >= LIST_OFFSET;
    // Codes 0 to 55 are the length itself. Higher codes give the count of length bytes, so 0xb9
    // gives 0x39 - 55 = 2.
    const std::size_t code = prefix - (list ? LIST_OFFSET : STRING_OFFSET);
    Header header{list, 1, code};
    if (code > SHORT_LIMIT) {
        const std::size_t length_size = code - SHORT_LIMIT;
        // A zero first length byte is refused, so lengths always use the fewest bytes.
        if (input.size() < 1 + length_size || input[1] == 0) return std::unexpected(INVALID);
        std::size_t size = 0;
        for (std::size_t i = 0; i < length_size; ++i) {
            // A length above the input can be refused before it could overflow.
            if (size > input.size()) return std::unexpected(INVALID);
            size = (size << 8) | input[1 + i];
        }
        // A long form used for 55 or fewer bytes is refused, because the short form is required
        // there.
        if (size <= SHORT_LIMIT) return std::unexpected(INVALID);
        header.header_size = 1 + length_size;
        header.payload_size = size;
    }
    // This subtraction cannot underflow, because the checks above keep header_size at or below
    // input.size().
    if (header.payload_size > input.size() - header.header_size) return std::unexpected(INVALID);
    // A single byte below 0x80 must stand for itself.
    if (prefix == STRING_OFFSET + 1 && input[1] < STRING_OFFSET) {
        return std::unexpected(INVALID);
    }
    return header;
}

}  // namespace

RlpList& RlpList::bytes(std::span<const std::uint8_t> item) {
    // A single byte below 0x80 is written bare. Every other item gets a string header, so an empty
    // item becomes 0x80.
    if (item.size() != 1 || item[0] >= STRING_OFFSET) {
        append_header(m_payload, STRING_OFFSET, item.size());
    }
    m_payload.insert(m_payload.end(), item.begin(), item.end());
    return *this;
}

// Trims the fixed-size word in place rather than through U256::to_minimal_be, which allocates a
// string: a signature encodes up to eighteen integers.
RlpList& RlpList::integer(const base::U256& value) {
    // Leading zero bytes are dropped, so zero encodes as 0x80 and 1024 encodes as 0x82 0x04 0x00.
    const auto word = value.to_be();
    const auto first =
        std::find_if(word.begin(), word.end(), [](std::uint8_t b) { return b != 0; });
    return bytes(std::span{first, word.end()});
}

std::vector<std::uint8_t> RlpList::encode() const {
    std::vector<std::uint8_t> out;
    // Reserves room for the payload plus the longest possible header: one prefix byte and up to
    // sizeof(std::size_t) length bytes.
    out.reserve(m_payload.size() + 1 + sizeof(std::size_t));
    append_header(out, LIST_OFFSET, m_payload.size());
    out.insert(out.end(), m_payload.begin(), m_payload.end());
    return out;
}

base::Result<RlpDecoded> rlp_decode_list(std::span<const std::uint8_t> input,
                                         std::size_t max_items) {
    const auto list = read_header(input);
    if (!list) return std::unexpected(list.error());
    if (!list->list) return std::unexpected(INVALID);
    RlpDecoded out;
    // Bytes after the list are returned rather than refused, so the caller decides whether
    // trailing data is allowed.
    out.rest = input.subspan(list->header_size + list->payload_size);
    auto payload = input.subspan(list->header_size, list->payload_size);
    while (!payload.empty()) {
        const auto item = read_header(payload);
        if (!item) return std::unexpected(item.error());
        // Nested lists are refused, and so is any item beyond max_items; with max_items = 0 only
        // an empty list passes.
        if (item->list || out.items.size() == max_items) return std::unexpected(INVALID);
        out.items.push_back(payload.subspan(item->header_size, item->payload_size));
        payload = payload.subspan(item->header_size + item->payload_size);
    }
    return out;
}

std::optional<base::U256> rlp_integer(std::span<const std::uint8_t> item) {
    // A leading zero byte is refused as a non-minimal integer. Any other item, including an empty
    // one, is handed to U256::from_be_bytes.
    if (!item.empty() && item[0] == 0) return std::nullopt;
    return base::U256::from_be_bytes(item);
}

}  // namespace zarvo_local_signer
