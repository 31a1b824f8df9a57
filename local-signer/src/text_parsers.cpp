/*
 * Strict text parsers for an address and a decimal integer, each returning an error code on any
 * deviation from its expected form.
 */
#include "local-signer/text_parsers.hpp"

#include <algorithm>

#include "base/hex.hpp"

namespace zarvo_local_signer {

base::Result<Address> addr(std::string_view text) {
    Address address{};
    // Requires a lowercase "0x" prefix followed by 40 characters that decode into the address. The
    // all-zero address is refused after decoding.
    if (text.size() != 42 || !text.starts_with("0x") ||
        !base::from_hex_into(text.substr(2), address)) {
        return std::unexpected(base::Code{"invalid address"});
    }
    if (std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; })) {
        return std::unexpected(base::Code{"zero address forbidden"});
    }
    return address;
}

base::Result<base::U256> decimal(std::string_view text) {
    const bool digits_only =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // Refuses empty text, any non-digit such as a sign or space, and leading zeros, so "0" passes
    // but "007" does not. A value that from_decimal cannot hold is reported as out of range.
    if (text.empty() || !digits_only || (text.size() > 1 && text.front() == '0')) {
        return std::unexpected(base::Code{"invalid decimal integer"});
    }
    const auto value = base::U256::from_decimal(text);
    if (!value) return std::unexpected(base::Code{"integer out of range"});
    return *value;
}

}  // namespace zarvo_local_signer
