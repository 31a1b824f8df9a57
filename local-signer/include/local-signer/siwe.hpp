#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/build_config.hpp"
#include "base/result.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/network.hpp"

/// The backend's sign-in challenge and the one EIP-4361 message the wallet is willing to sign for
/// it. Pure functions; thread-safe.
namespace zarvo_local_signer::restricted {

inline constexpr std::string_view SIWE_STATEMENT = "Sign in to Zarvo network.";
inline constexpr std::string_view SIWE_DEMO_STATEMENT = "Sign in to Quendal demo network.";

/// A sign-in challenge as the backend sends it; every field is the received text, unchecked.
struct Challenge {
    std::string challenge_id;
    std::string message;
    std::string nonce;
    std::string issued_at;
    std::string expiration_time;

    /// Reads the JSON object with exactly the keys "challengeId", "message", "nonce", "issuedAt",
    /// "expirationTime", each once and each a string, or an array of the five strings in that
    /// order; only whitespace may follow. Fails with "invalid struct Challenge".
    [[nodiscard]] static base::Result<Challenge> from_json(std::string_view bytes);
};

/// The sign-in message: the host's request line, the EIP-55 address, the statement, the host's
/// https URI, version 1, chain 263031, and the nonce and the two times exactly as given, lines
/// joined by single line feeds with none after the last. The host is the build's backend host
/// unless given. Performs no checks.
std::string siwe_with_statement(const Address& address, std::string_view nonce,
                                std::string_view issued_at, std::string_view expiration_time,
                                std::string_view statement,
                                std::string_view host = base::BACKEND_HOST);

/// Checks the challenge for `address` at `now_ms` (Unix milliseconds): both times readable,
/// a canonical UUID, a message of at most 2,048 bytes, a nonce of 32 lower-case hexadecimal
/// digits, issuedAt within [now - 300 s, now + 30 s], expiry after now and after issuedAt by at
/// most 300 s, and the message byte-equal to `siwe_with_statement` with either statement.
/// Fails with "invalid timestamp" (a time that does not read) or "invalid SIWE challenge".
[[nodiscard]] base::Status validate_challenge(const Challenge& challenge, const Address& address,
                                              std::int64_t now_ms);

}  // namespace zarvo_local_signer::restricted
