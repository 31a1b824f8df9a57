/*
 * Checks, verifies and signs private token transfers that are relayed through a forwarder.
 * check_private turns a Profile and Intent into typed PrivateValues, and every entry point runs it
 * first. restricted_private stops after that check. verify_private also compares a signed
 * PrivateRequest with the intent field by field and then recovers the signer from the forwarder
 * digest. UnlockedSigner::sign_private signs through sign_at and reads the request back from the
 * signed envelope.
 */
#include "local-signer/private_transfer.hpp"

#include <algorithm>
#include <array>

#include "base/hex.hpp"
#include "local-signer/abi.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "time_window.hpp"

namespace zarvo_local_signer::restricted {
namespace {

// The gas value put into the rebuilt ForwardRequest in verify_private. The request's own gas field
// is compared with intent.gas instead, which check_private ties to PRIVATE_GAS.
constexpr std::uint64_t GAS = 500000;
// Deadlines must be below 2^48 seconds, so 281474976710655 passes and 281474976710656 is refused.
constexpr std::uint64_t DEADLINE_LIMIT = std::uint64_t{1} << 48;
// Half the secp256k1 group order, rounded down: the largest s a signature may carry.
constexpr std::array<std::uint8_t, 32> HALF_ORDER{
    0x7f, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0x5d, 0x57, 0x6e, 0x73, 0x57, 0xa4, 0x50, 0x1d, 0xdf, 0xe9, 0x2f, 0x46, 0x68, 0x1b, 0x20, 0xa0};

constexpr base::Code INVALID_PROFILE{"invalid private profile"};
constexpr base::Code INVALID_INTENT{"invalid private intent"};
constexpr base::Code PAYLOAD_MISMATCH{"private payload mismatch"};
constexpr base::Code INVALID_SIGNATURE{"invalid signature"};
constexpr base::Code INVALID_PRIVATE_SIGNATURE{"invalid private signature"};

// The values of a private transfer that passed `restricted_private`.
struct PrivateValues {
    Address forwarder{};
    Address token{};
    Address to{};
    base::U256 amount;
    std::uint64_t deadline = 0;
    base::U256 nonce;
};

base::Result<PrivateValues> check_private(const Profile& profile, const Intent& intent) {
    // The chain id is compared as text with CHAIN_ID_TEXT, and gas exactly with PRIVATE_GAS,
    // before anything is parsed. Each later rule returns on its first failure, so a caller only
    // learns about the first problem.
    if (profile.chain_id != CHAIN_ID_TEXT || intent.gas != PRIVATE_GAS) {
        return std::unexpected(base::Code{"invalid private network/gas"});
    }
    // The group id is only checked for canonical form. The parsed value is dropped, and
    // verify_private later puts the profile.group_id text into the digest.
    if (const auto group = canonical_group(profile.group_id); !group) {
        return std::unexpected(group.error());
    }
    PrivateValues out;
    // Forwarder, token and recipient are parsed through pointer pairs so that one loop shares the
    // error path. The first bad address returns its own error.
    for (const auto& [text, address] :
         {std::pair{&profile.forwarder, &out.forwarder}, std::pair{&profile.token, &out.token},
          std::pair{&intent.to, &out.to}}) {
        const auto parsed = canonical_address(*text);
        if (!parsed) return std::unexpected(parsed.error());
        *address = *parsed;
    }
    // A forwarder equal to the token is refused as a profile error.
    if (out.forwarder == out.token) return std::unexpected(INVALID_PROFILE);
    // The recipient is matched by exact text in the allow list, not by parsed address. The list
    // must also hold no more than MAX_PRIVATE_RECIPIENTS entries.
    if (std::find(profile.recipients.begin(), profile.recipients.end(), intent.to) ==
            profile.recipients.end() ||
        profile.recipients.size() > MAX_PRIVATE_RECIPIENTS) {
        return std::unexpected(INVALID_PROFILE);
    }

    const auto amount = canonical_integer(intent.amount);
    if (!amount) return std::unexpected(amount.error());
    // A zero amount is refused, and any nonzero value that canonical_integer accepts passes.
    if (amount->is_zero()) return std::unexpected(INVALID_INTENT);
    out.amount = *amount;

    const auto deadline = canonical_integer(intent.deadline);
    if (!deadline) return std::unexpected(deadline.error());
    // to_u64 fails for values that do not fit in 64 bits, so a deadline of 2^64 is refused before
    // the 2^48 limit is tested.
    const auto seconds = deadline->to_u64();
    if (!seconds || *seconds >= DEADLINE_LIMIT) return std::unexpected(INVALID_INTENT);
    out.deadline = *seconds;

    const auto nonce = canonical_integer(intent.nonce);
    if (!nonce) return std::unexpected(nonce.error());
    // The nonce is kept as a full 256-bit value with no upper bound.
    out.nonce = *nonce;
    return out;
}

// A signature text: an optional "0x" or "0X", then r, s and v in 130 hexadecimal digits.
struct DecodedSignature {
    std::array<std::uint8_t, 32> r{};
    std::array<std::uint8_t, 32> s{};
    std::uint8_t parity = 0;
};

// Returns INVALID_SIGNATURE when the text does not decode to exactly 65 bytes or when v has no
// parity form.
base::Result<DecodedSignature> decode_signature(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    std::array<std::uint8_t, 65> bytes{};
    if (!base::from_hex_into(text, bytes)) return std::unexpected(INVALID_SIGNATURE);
    const std::uint8_t v = bytes[64];
    DecodedSignature out;
    // The parity comes from v in three forms: 0 or 1 as is, 27 or 28 minus 27, and 35 or more as
    // (v - 35) % 2, so 37 gives 0 and 38 gives 1. Values 2 to 26 and 29 to 34 are refused.
    if (v <= 1) {
        out.parity = v;
    } else if (v == 27 || v == 28) {
        out.parity = static_cast<std::uint8_t>(v - 27);
    } else if (v >= 35) {
        out.parity = static_cast<std::uint8_t>((v - 35) % 2);
    } else {
        return std::unexpected(INVALID_SIGNATURE);
    }
    std::copy_n(bytes.begin(), 32, out.r.begin());
    std::copy_n(bytes.begin() + 32, 32, out.s.begin());
    return out;
}

}  // namespace

// Runs only the profile and intent checks and discards the parsed values.
base::Status restricted_private(const Profile& profile, const Intent& intent) {
    const auto values = check_private(profile, intent);
    if (!values) return std::unexpected(values.error());
    return {};
}

base::Status verify_private(const PrivateRequest& request, const Profile& profile,
                            const Intent& intent, std::string_view expected_sender) {
    const auto values = check_private(profile, intent);
    if (!values) return std::unexpected(values.error());
    const auto data = transferCall{values->to, values->amount}.encode();

    // Every request field must match as text. value must be exactly "0", data must be the
    // 0x-prefixed hex of the transfer call, and the signature must be 132 characters, that is 0x
    // plus 130 hex digits. expected_sender and profile.token are also compared as raw text here,
    // before they are parsed.
    const bool same = request.from == expected_sender && request.to == profile.token &&
                      request.value == "0" && request.gas == intent.gas &&
                      request.nonce == intent.nonce && request.deadline == intent.deadline &&
                      request.data == base::to_hex_prefixed(data) &&
                      request.signature.size() == 132;
    if (!same) return std::unexpected(PAYLOAD_MISMATCH);

    const auto sender = canonical_address(expected_sender);
    if (!sender) return std::unexpected(sender.error());
    const auto signature = decode_signature(request.signature);
    if (!signature) return std::unexpected(signature.error());
    // libsecp256k1 recovers from a high s as well; the wallet only ever writes the low twin.
    if (std::lexicographical_compare(HALF_ORDER.begin(), HALF_ORDER.end(), signature->s.begin(),
                                     signature->s.end())) {
        return std::unexpected(INVALID_PRIVATE_SIGNATURE);
    }

    // The digest is built from these rebuilt values, with a zero value, the fixed GAS and the
    // token as destination, rather than from the request's text fields.
    const ForwardRequest rebuilt{
        *sender,       values->token,    base::U256{}, base::U256::from_u64(GAS),
        values->nonce, values->deadline, data};
    const base::Hash32 digest = forward_digest(
        {profile.group_id, base::U256::from_u64(CHAIN_ID), values->forwarder}, rebuilt);
    const auto signer = recover_address(digest, signature->r, signature->s, signature->parity);
    // A signature that cannot be parsed or recovered reports INVALID_SIGNATURE. A valid signature
    // from a different key reports INVALID_PRIVATE_SIGNATURE.
    if (!signer) return std::unexpected(INVALID_SIGNATURE);
    if (*signer != *sender) return std::unexpected(INVALID_PRIVATE_SIGNATURE);
    return {};
}

}  // namespace zarvo_local_signer::restricted

namespace zarvo_local_signer {

base::Result<restricted::PrivateRequest> UnlockedSigner::sign_private(const Profile& profile,
                                                                      const Intent& intent,
                                                                      std::uint64_t now) const {
    const auto values = restricted::check_private(profile, intent);
    if (!values) return std::unexpected(values.error());
    // The deadline must lie within PRIVATE_DEADLINE_WINDOW of now before sign_at is called.
    if (!within_window(values->deadline, now, restricted::PRIVATE_DEADLINE_WINDOW)) {
        return std::unexpected(base::Code{"invalid private deadline"});
    }
    const auto envelope = sign_at(*this, profile, intent, now);
    if (!envelope) return std::unexpected(envelope.error());

    constexpr base::Code SIGNING_FAILED{"private signing failed"};
    const auto message = envelope->find("message");
    const auto signature = envelope->find("signature");
    // A missing message or signature, or a message that is not an object, becomes SIGNING_FAILED.
    // Any field that from_value cannot read as a string is reported the same way, so the
    // underlying cause is lost.
    if (message == envelope->end() || !message->is_object() || signature == envelope->end()) {
        return std::unexpected(SIGNING_FAILED);
    }
    // The envelope's message object plus its signature make up the request. Reading it back
    // through from_value guarantees all eight string fields are present.
    base::json::Value request = *message;
    request["signature"] = *signature;
    const auto read = restricted::PrivateRequest::from_value(request);
    if (!read) return std::unexpected(SIGNING_FAILED);
    return *read;
}

}  // namespace zarvo_local_signer
