/*
 * Wraps a secret scalar together with the address derived from it and that address's EIP-55 text.
 * from_scalar derives the address first and returns its error unchanged, so a signer is built only
 * for a scalar whose address could be computed. sign_digest hands the held scalar to the
 * namespace's free signing function.
 */
#include "local-signer/unlocked_signer.hpp"

#include <utility>

#include "local-signer/eip55.hpp"

namespace zarvo_local_signer {

UnlockedSigner::UnlockedSigner(base::Secret scalar, const Address& address)
    : m_scalar(std::move(scalar)), m_address(address), m_checksummed(eip55(address)) {}

base::Result<UnlockedSigner> UnlockedSigner::from_scalar(ScalarView scalar) {
    const auto address = address_of_scalar(scalar);
    if (!address) return std::unexpected(address.error());
    // The secret is built from the scalar's bytes only after the address check has passed.
    return UnlockedSigner(base::Secret(std::span<const std::uint8_t>(scalar)), *address);
}

base::Result<RecoverableSignature> UnlockedSigner::sign_digest(const base::Hash32& digest) const {
    return zarvo_local_signer::sign_digest(scalar(), digest);
}

}  // namespace zarvo_local_signer
