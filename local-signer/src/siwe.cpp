/*
 * Builds, checks and signs Sign-In with Ethereum messages. Challenge::from_json reads a
 * five-string JSON record. validate_for checks the id, nonce and time window, then accepts the
 * challenge only if its message equals, byte for byte, the text that message_text rebuilds from
 * the challenge fields with one of two fixed statements. UnlockedSigner::sign_siwe_for runs that
 * check against m_checksummed and signs the message as an EIP-191 personal message. It returns 65
 * bytes as hex with v = 27 + parity, and all times are in milliseconds.
 */
#include "local-signer/siwe.hpp"

#include <limits>

#include "base/build_config.hpp"
#include "base/hex.hpp"
#include "base/json.hpp"
#include "local-signer/eip191.hpp"
#include "local-signer/eip55.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "signature_bytes.hpp"

namespace zarvo_local_signer {
namespace restricted {
namespace {

constexpr base::Code INVALID_RECORD{"invalid struct Challenge"};
// Every failed validation rule reports this single code, while record parsing uses INVALID_RECORD.
constexpr base::Code INVALID_CHALLENGE{"invalid SIWE challenge"};
constexpr base::Code SIGNING_FAILED{"SIWE signing failed"};

constexpr std::size_t MESSAGE_LIMIT = 2048;
constexpr std::size_t NONCE_SIZE = 32;
// issuedAt may be up to 30 s after now and up to 5 min before it, and the challenge may live at
// most 5 min.
constexpr std::int64_t FUTURE_SKEW_MS = 30'000;
constexpr std::int64_t MAX_AGE_MS = 300'000;
constexpr std::int64_t MAX_LIFETIME_MS = 300'000;
// EIP-191 signatures carry v = 27 + parity.
constexpr std::uint8_t V_OFFSET = 27;

constexpr base::json::Field CHALLENGE_SPEC[] = {
    {"challengeId"}, {"message"}, {"nonce"}, {"issuedAt"}, {"expirationTime"}};

// Clamps on overflow instead of wrapping, so INT64_MAX + 30000 gives INT64_MAX and a huge now_ms
// still compares in order.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b > 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// Overflow only happens when subtracting a negative b, which clamps high, or a positive b, which
// clamps low. INT64_MIN - 300000 gives INT64_MIN.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

// Requires exactly 32 characters of lowercase hex, so uppercase digits are refused.
bool lower_hex_nonce(std::string_view nonce) {
    if (nonce.size() != NONCE_SIZE) return false;
    for (const char c : nonce) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// The sign-in message for an address already in EIP-55 form.
std::string message_text(std::string_view checksummed, std::string_view nonce,
                         std::string_view issued_at, std::string_view expiration_time,
                         std::string_view statement, std::string_view host) {
    std::string out;
    // Reserves room for the fixed text plus each inserted part, counting host twice because it
    // appears twice.
    out.reserve(320 + 2 * host.size() + statement.size() + nonce.size() + issued_at.size() +
                expiration_time.size());
    out.append(host).append(" wants you to sign in with your Ethereum account:\n");
    out.append(checksummed).append("\n\n");
    out.append(statement).append("\n\n");
    // The URI always uses https on the same host as the first line.
    out.append("URI: https://").append(host).append("\n");
    out.append("Version: 1\n");
    out.append("Chain ID: ").append(std::to_string(CHAIN_ID)).append("\n");
    out.append("Nonce: ").append(nonce).append("\n");
    out.append("Issued At: ").append(issued_at).append("\n");
    // The last line has no trailing newline, so a challenge message that ends in a newline cannot
    // match.
    out.append("Expiration Time: ").append(expiration_time);
    return out;
}

// `validate_challenge` for an address already in EIP-55 form and the sign-in host `host`.
base::Status validate_for(const Challenge& challenge, std::string_view checksummed,
                          std::int64_t now_ms, std::string_view host) {
    // Both timestamps go through timestamp_ms, and one that cannot be parsed returns its own error
    // before any other rule runs.
    const auto issued = timestamp_ms(challenge.issued_at);
    if (!issued) return std::unexpected(issued.error());
    const auto expires = timestamp_ms(challenge.expiration_time);
    if (!expires) return std::unexpected(expires.error());
    // With now = 1,000,000, issued must lie in 700,000..1,030,000, expires must exceed both now
    // and issued, and expires - issued may be at most 300,000.
    const bool ok = valid_uuid(challenge.challenge_id) &&
                    challenge.message.size() <= MESSAGE_LIMIT && lower_hex_nonce(challenge.nonce) &&
                    *issued <= saturating_add(now_ms, FUTURE_SKEW_MS) &&
                    *issued >= saturating_sub(now_ms, MAX_AGE_MS) && *expires > now_ms &&
                    *expires > *issued && saturating_sub(*expires, *issued) <= MAX_LIFETIME_MS;
    if (!ok) return std::unexpected(INVALID_CHALLENGE);
    // The message is rebuilt from the challenge's own nonce and times, so those fields cannot
    // disagree with the signed text. Either statement is accepted.
    for (const std::string_view statement : {SIWE_STATEMENT, SIWE_DEMO_STATEMENT}) {
        if (challenge.message == message_text(checksummed, challenge.nonce, challenge.issued_at,
                                              challenge.expiration_time, statement, host)) {
            return {};
        }
    }
    return std::unexpected(INVALID_CHALLENGE);
}

}  // namespace

base::Result<Challenge> Challenge::from_json(std::string_view bytes) {
    const auto value = base::json::parse_strict(bytes, bytes.size(), INVALID_RECORD);
    if (!value) return std::unexpected(value.error());
    const auto fields = base::json::Fields::read(*value, CHALLENGE_SPEC, INVALID_RECORD);
    if (!fields) return std::unexpected(fields.error());
    // The member pointers follow the order of CHALLENGE_SPEC, so field i fills members[i], and
    // every field must be a JSON string.
    std::string Challenge::*const members[] = {&Challenge::challenge_id, &Challenge::message,
                                               &Challenge::nonce, &Challenge::issued_at,
                                               &Challenge::expiration_time};
    Challenge out;
    for (std::size_t i = 0; i < std::size(members); ++i) {
        const auto text = base::json::string((*fields)[i], INVALID_RECORD);
        if (!text) return std::unexpected(text.error());
        out.*members[i] = *text;
    }
    return out;
}

std::string siwe_with_statement(const Address& address, std::string_view nonce,
                                std::string_view issued_at, std::string_view expiration_time,
                                std::string_view statement, std::string_view host) {
    // Converts the address to EIP-55 form, which message_text expects.
    return message_text(eip55(address), nonce, issued_at, expiration_time, statement, host);
}

base::Status validate_challenge(const Challenge& challenge, const Address& address,
                                std::int64_t now_ms) {
    // Validates against base::BACKEND_HOST from the build configuration.
    return validate_for(challenge, eip55(address), now_ms, base::BACKEND_HOST);
}

}  // namespace restricted

base::Result<std::string> UnlockedSigner::sign_siwe(const restricted::Challenge& challenge,
                                                    std::int64_t now_ms) const {
    return sign_siwe_for(challenge, now_ms, base::BACKEND_HOST);
}

base::Result<std::string> UnlockedSigner::sign_siwe_for(const restricted::Challenge& challenge,
                                                        std::int64_t now_ms,
                                                        std::string_view host) const {
    // Validation uses m_checksummed as the address, so the message must contain exactly that text.
    // Signing only happens after validation passes.
    const auto valid = restricted::validate_for(challenge, m_checksummed, now_ms, host);
    if (!valid) return std::unexpected(valid.error());
    const auto signature = sign_digest(personal_message_digest(challenge.message));
    // Any signing error is replaced with SIGNING_FAILED.
    if (!signature) return std::unexpected(restricted::SIGNING_FAILED);
    // The output is 0x plus 130 hex digits: r, s, and then v as 27 or 28.
    return base::to_hex_prefixed(signature_bytes(*signature, restricted::V_OFFSET));
}

}  // namespace zarvo_local_signer
