/*
 * Wraps libsecp256k1 for key checks, address derivation, recoverable signing and signer recovery.
 * Every call shares one process-wide context, built on first use through context() and randomized
 * when a random seed can be obtained. An address is the last 20 bytes of the Keccak-256 hash of
 * the 64-byte uncompressed public key. Signatures travel as r, s and a parity of 0 or 1.
 */
#include "local-signer/secp.hpp"

#include <algorithm>

#include <secp256k1.h>
#include <secp256k1_recovery.h>

#include "base/random.hpp"
#include "base/secret.hpp"

namespace zarvo_local_signer {
namespace {

// Blinding of the context only hardens against side channels; without a random seed the
// signatures are still correct, so a failed random source leaves the context unblinded.
secp256k1_context* make_context() {
    secp256k1_context* ctx = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    std::array<std::uint8_t, 32> seed{};
    if (base::random_bytes(seed)) {
        [[maybe_unused]] const int ok = secp256k1_context_randomize(ctx, seed.data());
    }
    // The seed is wiped whether or not random_bytes succeeded, so it does not stay in memory.
    base::wipe(seed.data(), seed.size());
    return ctx;
}

// The context is never written after its creation, so concurrent use is safe.
const secp256k1_context* context() {
    // A function-local static is initialized only once, even when the first calls happen
    // concurrently. The context is never destroyed.
    static secp256k1_context* const ctx = make_context();
    return ctx;
}

Address address_of_pubkey(const secp256k1_pubkey& pubkey) {
    std::array<std::uint8_t, 65> uncompressed{};
    std::size_t size = uncompressed.size();
    // The uncompressed serialization is 65 bytes starting with the 0x04 tag, which subspan(1)
    // drops before hashing.
    secp256k1_ec_pubkey_serialize(context(), uncompressed.data(), &size, &pubkey,
                                  SECP256K1_EC_UNCOMPRESSED);
    const base::Hash32 hash = base::keccak256(std::span{uncompressed}.subspan(1));
    Address address{};
    // The address takes the last bytes of the hash, which for a 20-byte address are hash bytes 12
    // to 31.
    std::copy(hash.end() - address.size(), hash.end(), address.begin());
    return address;
}

}  // namespace

bool valid_scalar(ScalarView scalar) {
    // Returns true only for a scalar that libsecp256k1 accepts as a secret key: nonzero and below
    // the group order.
    return secp256k1_ec_seckey_verify(context(), scalar.data()) == 1;
}

base::Result<Address> address_of_scalar(ScalarView scalar) {
    secp256k1_pubkey pubkey;
    if (secp256k1_ec_pubkey_create(context(), &pubkey, scalar.data()) != 1) {
        return std::unexpected(base::Code{"invalid private key"});
    }
    return address_of_pubkey(pubkey);
}

base::Result<RecoverableSignature> sign_digest(ScalarView scalar, const base::Hash32& digest) {
    secp256k1_ecdsa_recoverable_signature sig;
    // Passing a null nonce function and null data selects the library's default deterministic
    // nonce.
    if (secp256k1_ecdsa_sign_recoverable(context(), &sig, digest.data(), scalar.data(), nullptr,
                                         nullptr) != 1) {
        return std::unexpected(base::Code{"signing failed"});
    }
    std::array<std::uint8_t, 64> compact{};
    int recid = -1;
    // Compact serialization writes r then s as 64 bytes and puts the recovery id in recid.
    secp256k1_ecdsa_recoverable_signature_serialize_compact(context(), compact.data(), &recid,
                                                            &sig);
    // Recovery ids 2 and 3 (r above the order) cannot be written as a parity.
    if (recid != 0 && recid != 1) return std::unexpected(base::Code{"signing failed"});
    RecoverableSignature out;
    std::copy_n(compact.begin(), 32, out.r.begin());
    std::copy_n(compact.begin() + 32, 32, out.s.begin());
    out.parity = static_cast<std::uint8_t>(recid);
    return out;
}

base::Result<Address> recover_address(const base::Hash32& digest,
                                      std::span<const std::uint8_t, 32> r,
                                      std::span<const std::uint8_t, 32> s, std::uint8_t parity) {
    constexpr base::Code INVALID{"invalid signature"};
    // libsecp256k1 aborts the process on a recovery id outside 0..3.
    if (parity > 1) return std::unexpected(INVALID);
    // Parities 2 and 3 are refused here, even though the library accepts them.
    std::array<std::uint8_t, 64> compact{};
    std::copy(r.begin(), r.end(), compact.begin());
    std::copy(s.begin(), s.end(), compact.begin() + 32);
    secp256k1_ecdsa_recoverable_signature sig;
    // Parsing fails when r or s is not a valid value for the curve order.
    if (secp256k1_ecdsa_recoverable_signature_parse_compact(context(), &sig, compact.data(),
                                                            parity) != 1) {
        return std::unexpected(INVALID);
    }
    secp256k1_pubkey pubkey;
    // Recovery can fail for a signature that parses, so the result is checked before
    // serialization.
    if (secp256k1_ecdsa_recover(context(), &pubkey, &sig, digest.data()) != 1) {
        return std::unexpected(INVALID);
    }
    return address_of_pubkey(pubkey);
}

}  // namespace zarvo_local_signer
