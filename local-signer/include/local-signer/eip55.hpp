#pragma once

#include <string>

#include "local-signer/secp.hpp"

namespace zarvo_local_signer {

/// The address in EIP-55 mixed-case checksum form: "0x" and 40 digits, a letter upper-case where
/// the matching nibble of the Keccak-256 of the lower-case digits is 8 or above.
std::string eip55(const Address& address);

}  // namespace zarvo_local_signer
