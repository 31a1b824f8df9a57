#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/result.hpp"
#include "local-signer/forward.hpp"
#include "local-signer/network.hpp"
#include "local-signer/private_request.hpp"

/// The private network's rules for group transfers, on top of the forwarded-transfer signer.
/// Signing is `UnlockedSigner::sign_private`. Pure functions; thread-safe.
namespace zarvo_local_signer::restricted {

inline constexpr std::string_view PRIVATE_GAS = "500000";
inline constexpr std::size_t MAX_PRIVATE_RECIPIENTS = 1000;
/// How far ahead of the signing time a private request's deadline may lie, in seconds.
inline constexpr std::uint64_t PRIVATE_DEADLINE_WINDOW = 600;

/// Checks a private transfer before signing and before verifying. Fails with the first of, in
/// order: "invalid private network/gas" (chain id text not "263031", gas text not "500000"); the
/// message of `canonical_group`; the message of `canonical_address` for forwarder, token, then
/// `to`; "invalid private profile" (forwarder equal to token, `to` not byte-equal to a listed
/// recipient, more than 1,000 recipients); the messages of `canonical_integer` for the amount,
/// "invalid private intent" for a zero amount; the same for the deadline, "invalid private
/// intent" at 2^48 or above; the messages of `canonical_integer` for the nonce.
[[nodiscard]] base::Status restricted_private(const Profile& profile, const Intent& intent);

/// Proves that `request` is exactly the request the wallet signs for this transfer, signed by
/// `expected_sender`. Fails with the first of, in order: the message of `restricted_private`;
/// "private payload mismatch" (a stored text other than the rebuilt one, or a signature text
/// not 132 characters long); the message of `canonical_address` for the expected sender;
/// "invalid signature" (not "0x" or "0X" and 130 hex digits, or v not 0, 1, 27, 28 or 35 and
/// above); "invalid private signature" (s in the upper half of the order, refused rather than
/// normalised); "invalid signature" (nothing recovers); "invalid private signature" (another
/// signer).
[[nodiscard]] base::Status verify_private(const PrivateRequest& request, const Profile& profile,
                                          const Intent& intent, std::string_view expected_sender);

}  // namespace zarvo_local_signer::restricted
