#pragma once

#include <string_view>

#include "base/result.hpp"
#include "base/u256.hpp"
#include "local-signer/secp.hpp"

namespace zarvo_local_signer {

/// Reads an address text: exactly 42 bytes, "0x" (lower-case x), then 40 hexadecimal digits of
/// either case; no checksum is tested. Fails with "invalid address", or "zero address forbidden"
/// for the all-zero address.
[[nodiscard]] base::Result<Address> addr(std::string_view text);

/// Reads a decimal integer, characters first: an empty text, a character other than 0-9 or a
/// leading "0" in a longer text fails with "invalid decimal integer"; then a value above
/// 2^256 - 1 with "integer out of range". No other length limit.
[[nodiscard]] base::Result<base::U256> decimal(std::string_view text);

}  // namespace zarvo_local_signer
