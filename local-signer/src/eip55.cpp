/*
 * Spells an address in EIP-55 checksum case: lowercase hex, with each letter uppercased when the
 * matching nibble of the Keccak-256 of that lowercase text is 8 or more.
 */
#include "local-signer/eip55.hpp"

#include "base/hex.hpp"
#include "base/keccak.hpp"

namespace zarvo_local_signer {

std::string eip55(const Address& address) {
    std::string digits = base::to_hex(address);
    const base::Hash32 hash = base::keccak256(digits);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // Character i pairs with hash nibble i: the high nibble of byte i/2 for even i, the low
        // one for odd i.
        const unsigned nibble = (i % 2 == 0) ? hash[i / 2] >> 4 : hash[i / 2] & 0x0f;
        if (digits[i] >= 'a' && nibble >= 8) digits[i] = static_cast<char>(digits[i] - 'a' + 'A');
    }
    return "0x" + digits;
}

}  // namespace zarvo_local_signer
