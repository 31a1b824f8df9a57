#pragma once

#include <string_view>

#include "base/keccak.hpp"

namespace zarvo_local_signer {

/// The EIP-191 personal-message digest (version 0x45): Keccak-256 of "\x19Ethereum Signed
/// Message:\n", the message's length in bytes in decimal, then the message bytes.
base::Hash32 personal_message_digest(std::string_view message);

}  // namespace zarvo_local_signer
