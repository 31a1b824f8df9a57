/*
 * Computes the personal-message digest: Keccak-256 over the 0x19-led prefix, the message's byte
 * length in decimal, then the message.
 */
#include "local-signer/eip191.hpp"

#include <string>

namespace zarvo_local_signer {

base::Hash32 personal_message_digest(std::string_view message) {
    return base::Keccak256()
        .update(
            "\x19"
            "Ethereum Signed Message:\n")
        .update(std::to_string(message.size()))
        .update(message)
        .finalize();
}

}  // namespace zarvo_local_signer
