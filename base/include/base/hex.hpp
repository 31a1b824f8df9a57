#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace base {

/// Lower-case hexadecimal digits of the bytes, without prefix.
std::string to_hex(std::span<const std::uint8_t> bytes);

/// "0x" followed by the lower-case hexadecimal digits of the bytes.
std::string to_hex_prefixed(std::span<const std::uint8_t> bytes);

/// Decodes an even number of hexadecimal digits of either case, without prefix.
/// Fails with "invalid hex" on an odd length or any other character.
[[nodiscard]] Result<std::vector<std::uint8_t>> from_hex(std::string_view digits);

/// Decodes exactly out.size() * 2 hexadecimal digits of either case into out.
/// Returns false (leaving out unspecified) on a wrong length or character.
[[nodiscard]] bool from_hex_into(std::string_view digits, std::span<std::uint8_t> out);

/// True for 0-9, a-f and A-F.
constexpr bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace base
