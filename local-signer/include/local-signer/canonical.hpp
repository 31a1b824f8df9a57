#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "base/u256.hpp"

namespace zarvo_local_signer {

/// A 20-byte account address (the same type secp.hpp names).
using Address = std::array<std::uint8_t, 20>;

}  // namespace zarvo_local_signer

/// Checkers of the one text form each value the wallet exchanges or stores must already have.
/// They never normalise, so two accepted texts of one value are byte-equal and callers compare
/// texts directly. All are pure and thread-safe; failures are fixed English messages.
namespace zarvo_local_signer::restricted {

/// A 32-byte group identifier.
using Group = std::array<std::uint8_t, 32>;

/// The address written as "0x" and 40 lower-case hexadecimal digits, not all zero.
/// Fails with "invalid address" (length, prefix other than "0x", non-hex digit), then
/// "zero address forbidden", then "noncanonical address" (an upper-case digit).
[[nodiscard]] base::Result<Address> canonical_address(std::string_view text);

/// The group identifier written as "0x" and 64 lower-case hexadecimal digits; zero is accepted.
/// Fails with "invalid group" when the text is not 64 hexadecimal digits of either case after an
/// optional "0x" or "0X", then "noncanonical group" (missing or upper-case prefix, upper-case
/// digit).
[[nodiscard]] base::Result<Group> canonical_group(std::string_view text);

/// The unsigned 256-bit integer written as plain decimal digits without a leading zero ("0" alone
/// is accepted). Fails with "integer out of range" for a text over 78 bytes (whatever it holds),
/// then "invalid decimal integer", then "integer out of range" for a value above 2^256 - 1.
[[nodiscard]] base::Result<base::U256> canonical_integer(std::string_view text);

/// True only for the lower-case hyphenated RFC 4122 form (8-4-4-4-12 digits) of a UUID of
/// version 1 to 5 with the RFC 4122 variant (fourth group starting with 8, 9, a or b).
[[nodiscard]] bool valid_uuid(std::string_view text);

/// The lower-case hyphenated text of the 16 bytes as a version 4 UUID: the version and RFC 4122
/// variant bits are set over the given ones, so 16 random bytes give a random UUID.
std::string uuid_v4_text(std::array<std::uint8_t, 16> bytes);

/// Milliseconds since 1970-01-01T00:00:00Z of an RFC 3339 date-time of at most 50 bytes, the
/// sub-millisecond part truncated toward zero (so instants before 1970 round up toward zero).
/// Accepts "T" or "t", "Z" or "z" or a "+hh:mm"/"-hh:mm" offset, a fraction of any length, and a
/// leap second ":60" only in the last minute of a UTC day, counted as the next day's first second.
/// Fails with "invalid timestamp".
[[nodiscard]] base::Result<std::int64_t> timestamp_ms(std::string_view text);

}  // namespace zarvo_local_signer::restricted
