#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "base/keccak.hpp"
#include "base/result.hpp"

/// The few secp256k1 operations the signer needs, over one process-wide libsecp256k1 context that
/// is created and randomised on first use (thread-safe). Every function is pure and may be called
/// from any thread.
namespace zarvo_local_signer {

/// A 20-byte account address: the last 20 bytes of the Keccak-256 of the uncompressed public key.
using Address = std::array<std::uint8_t, 20>;

/// A 32-byte private scalar, big-endian.
using ScalarView = std::span<const std::uint8_t, 32>;

/// An ECDSA signature with its recovery parity; s is always in the lower half of the order.
struct RecoverableSignature {
    std::array<std::uint8_t, 32> r{};
    std::array<std::uint8_t, 32> s{};
    /// 0 or 1: the parity of the y coordinate of the nonce point.
    std::uint8_t parity = 0;
};

/// True when the bytes are a valid private key: non-zero and below the group order.
[[nodiscard]] bool valid_scalar(ScalarView scalar);

/// The address of a private key. Fails with "invalid private key" when the scalar is not valid.
[[nodiscard]] base::Result<Address> address_of_scalar(ScalarView scalar);

/// Signs a 32-byte digest with deterministic nonces (RFC 6979), s normalised to the lower half.
/// Fails with "signing failed" when the scalar is invalid or the primitive gives no parity 0 or 1.
[[nodiscard]] base::Result<RecoverableSignature> sign_digest(ScalarView scalar,
                                                             const base::Hash32& digest);

/// The address whose key made the signature (r, s, parity) over the digest. A high s is accepted
/// (it recovers the same key as its low twin with the parity flipped). Fails with "invalid
/// signature" on a parity other than 0 or 1 (refused before the library sees it), an r or s of
/// zero or not below the order, or a signature that recovers no point.
[[nodiscard]] base::Result<Address> recover_address(const base::Hash32& digest,
                                                    std::span<const std::uint8_t, 32> r,
                                                    std::span<const std::uint8_t, 32> s,
                                                    std::uint8_t parity);

}  // namespace zarvo_local_signer
