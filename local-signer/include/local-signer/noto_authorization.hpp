#pragma once

#include <cstdint>
#include <string>

#include "base/json.hpp"
#include "base/keccak.hpp"
#include "base/result.hpp"
#include "base/u256.hpp"
#include "local-signer/network.hpp"
#include "local-signer/noto_challenge.hpp"
#include "local-signer/secp.hpp"

/// The wallet's own check of a private-token transfer assembled by the backend, and the two
/// digests it signs for it (`UnlockedSigner::sign_noto_transfer`). Pure; thread-safe.
namespace zarvo_local_signer::restricted::noto {

/// How far ahead of now an authorization may expire, in seconds.
inline constexpr std::uint64_t Z_EXPIRY_WINDOW = 180;

/// The two EIP-712 digests of one authorization.
struct Digests {
    /// The transfer under the "noto" domain.
    base::Hash32 transfer{};
    /// The approval binding the operation id, the expiry and the transfer digest, under the
    /// "Zarvo" domain.
    base::Hash32 approval{};
};

/// The transfer the user confirmed, built by the wallet core.
struct Intent {
    /// A lower-case hyphenated UUID.
    std::string operation_id;
    std::uint64_t chain_id = 0;
    /// Base units of the private token.
    base::U256 amount;
    /// Unix seconds.
    std::uint64_t expiry = 0;
    Address token{};
    Address sender{};
    Address recipient{};

    /// Proves the challenge pays exactly this intent: the sender's coins only, the amount to the
    /// recipient as output 0, all change back to the sender as output 1 (or no change and one
    /// output), and the challenge's digest recomputed. Returns the transfer and approval digests.
    /// Fails with the first of, in order: "invalid Z signing context" (the intent, the expiry
    /// window (now, now + 180], the challenge's header against the intent, 1 to 32 inputs and 1
    /// or 2 outputs); per coin, inputs first: "invalid decimal integer", "integer out of range",
    /// "invalid Z coin" (zero or repeated salt, zero amount); per input: "Z input does not belong
    /// to sender", "Z input overflow"; "insufficient Z"; "unexpected Z outputs or fee"; "Z digest
    /// mismatch"; "invalid Z operation ID".
    [[nodiscard]] base::Result<Digests> validate(const Challenge& challenge,
                                                 std::uint64_t now) const;
};

/// The two signatures of a private-token transfer, each "0x" and 130 lower-case digits: r, s and
/// v = the recovery parity (0 or 1).
struct Authorization {
    /// Signs the transfer digest.
    std::string signature;
    /// Signs the approval digest.
    std::string approval;

    /// The JSON object {"signature", "approval"} in that order; `dump()` of it is the compact
    /// body of the submit request.
    base::json::Value to_json() const;
};

}  // namespace zarvo_local_signer::restricted::noto
