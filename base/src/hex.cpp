/*
 * Converts between bytes and hexadecimal text: encoding writes two lower-case digits per byte, and
 * decoding reads digit pairs of either case, refusing a wrong length or character.
 */
#include "base/hex.hpp"

namespace base {
namespace {

constexpr char DIGITS[] = "0123456789abcdef";

// Value 0 to 15 of one hex digit, or -1 for any other character.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string to_hex(std::span<const std::uint8_t> bytes) {
    std::string out(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High nibble first, so 0xAB becomes "ab".
        out[2 * i] = DIGITS[bytes[i] >> 4];
        out[2 * i + 1] = DIGITS[bytes[i] & 0x0f];
    }
    return out;
}

std::string to_hex_prefixed(std::span<const std::uint8_t> bytes) {
    return "0x" + to_hex(bytes);
}

bool from_hex_into(std::string_view digits, std::span<std::uint8_t> out) {
    // Length must be exactly twice the output; e.g. "3F" fills one byte with 0x3f.
    if (digits.size() != out.size() * 2) return false;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const int hi = nibble(digits[2 * i]);
        const int lo = nibble(digits[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

Result<std::vector<std::uint8_t>> from_hex(std::string_view digits) {
    // An odd length is refused before any buffer is allocated; an empty text gives an empty
    // vector.
    if (digits.size() % 2 != 0) return std::unexpected(Code{"invalid hex"});
    std::vector<std::uint8_t> out(digits.size() / 2);
    if (!from_hex_into(digits, out)) return std::unexpected(Code{"invalid hex"});
    return out;
}

}  // namespace base
