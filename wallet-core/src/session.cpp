/*
 * Drives the login handshake and the session it produces. begin_login clears any access and issues
 * a login ticket with a fresh id. sign_challenge signs the server's SIWE challenge and records its
 * expiry. accept_session checks the returned session before storing it. The steps must run in that
 * order, because check_login matches both the ticket's login id and the challenge_signed flag held
 * in m_login, so a request reused out of sequence fails as stale. reject_session ends access only
 * when the refused request carries the current session's token.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "local-signer/siwe.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

namespace restricted = zarvo_local_signer::restricted;

constexpr base::Code LOCKED = "LOCKED";
constexpr base::Code STALE_TICKET = "STALE_TICKET";
constexpr base::Code INVALID_SESSION = "INVALID_SESSION";

constexpr std::size_t TOKEN_LENGTH = 43;
/// The longest session the wallet accepts: 30 minutes and 30 seconds from now.
constexpr std::int64_t MAX_SESSION_MS = 1'830'000;

/// The URL-safe base64 alphabet, without padding.
bool token_char(std::uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// A token passes only with exactly TOKEN_LENGTH bytes, each from the alphabet token_char accepts,
// so '=' padding or whitespace fails it.
bool valid_token(const base::Secret& token) {
    return token.size() == TOKEN_LENGTH && std::ranges::all_of(token.bytes(), token_char);
}

/// now + span, capped at the largest signed 64-bit value.
std::int64_t latest_expiry(std::int64_t now) {
    std::int64_t out = 0;
    // Near the int64 maximum, now + MAX_SESSION_MS would overflow, so the sum is clamped: now =
    // INT64_MAX - 1 gives INT64_MAX instead of a wrapped negative bound.
    if (__builtin_add_overflow(now, MAX_SESSION_MS, &out)) {
        return std::numeric_limits<std::int64_t>::max();
    }
    return out;
}

}  // namespace

base::Result<LoginRequest> WalletCore::begin_login() {
    tick();
    if (!m_signer) return std::unexpected(LOCKED);
    if (!m_backup_saved) return std::unexpected(base::Code{"BACKUP_REQUIRED"});
    // Made before access is cleared: once it is cleared, the attempt always starts.
    auto login_id = id();
    if (!login_id) return std::unexpected(login_id.error());
    clear_access();
    // The new attempt starts unsigned with no challenge expiry; sign_challenge fills in both.
    m_login = PendingLogin{*login_id, 0, false};
    Ticket guard = ticket(Purpose::Login{std::move(*login_id)});
    std::string address = guard.address;
    return LoginRequest{std::move(guard), std::move(address)};
}

base::Status WalletCore::check_login(const LoginRequest& request, bool challenge_signed) {
    tick();
    if (!m_signer) return std::unexpected(LOCKED);
    // Currency is checked before purpose, so an outdated ticket of any purpose reports
    // STALE_TICKET rather than WRONG_TICKET.
    if (!ticket_current(request.ticket)) return std::unexpected(STALE_TICKET);
    const auto* purpose = request.ticket.purpose.as<Purpose::Login>();
    if (purpose == nullptr) return std::unexpected(base::Code{"WRONG_TICKET"});
    // The flag must match the step: sign_challenge asks for false and accept_session for true, so
    // signing twice, or accepting before signing, fails as stale.
    if (!m_login || m_login->login_id != purpose->login_id ||
        m_login->challenge_signed != challenge_signed) {
        return std::unexpected(STALE_TICKET);
    }
    return {};
}

base::Result<wire::VerifyBody> WalletCore::sign_challenge(const LoginRequest& request,
                                                          std::span<const std::uint8_t> body) {
    if (auto ok = check_login(request, false); !ok) return std::unexpected(ok.error());
    auto challenge = parse(body, restricted::Challenge::from_json);
    if (!challenge) return std::unexpected(challenge.error());
    auto signature = m_signer->sign_siwe(*challenge, m_clock->wall_ms());
    if (!signature) return std::unexpected(signature.error());
    // Signing happens before the expiry is parsed, so an unreadable expiration_time fails after
    // signing and leaves m_login unsigned.
    const auto expires_ms = restricted::timestamp_ms(challenge->expiration_time);
    if (!expires_ms) return std::unexpected(expires_ms.error());
    // Both fields are set only after every step above has succeeded, so any failure leaves the
    // attempt ready to sign again.
    m_login->challenge_expires_ms = *expires_ms;
    m_login->challenge_signed = true;
    return wire::VerifyBody{std::move(challenge->challenge_id), std::move(challenge->message),
                            std::move(*signature)};
}

base::Status WalletCore::accept_session(const LoginRequest& request,
                                        std::span<const std::uint8_t> body) {
    if (auto ok = check_login(request, true); !ok) return ok;
    const std::int64_t now = m_clock->wall_ms();
    // A challenge that has already expired fails before the reply body is parsed.
    if (m_login->challenge_expires_ms <= now) return std::unexpected(STALE_TICKET);
    // The reader wipes its parsed copy of the token; a refused token is wiped when `reply` drops.
    auto reply = parse(body, wire::parse_session_response);
    if (!reply) return std::unexpected(reply.error());
    const auto expires_ms = restricted::timestamp_ms(reply->expires_at);
    if (!expires_ms) return std::unexpected(expires_ms.error());
    // The session must belong to this wallet, carry a well-formed token, and expire after now but
    // within MAX_SESSION_MS. For example, with now = 1,000 the latest expiry is 1,831,000, so
    // 1,831,001 is refused.
    if (reply->address != *m_address || !valid_token(reply->token) || *expires_ms <= now ||
        *expires_ms > latest_expiry(now)) {
        return std::unexpected(INVALID_SESSION);
    }
    m_session.reset();
    m_session.emplace(Session{std::move(reply->token), *expires_ms});
    // Clearing m_login makes any later sign_challenge or accept_session call with this request
    // fail as stale.
    m_login.reset();
    return {};
}

base::Status WalletCore::reject_session(const AuthRequest& request) {
    if (auto ok = check_ticket(request.ticket); !ok) return ok;
    // A refusal of an earlier session's request must not end the current one.
    if (!(request.token == m_session->token)) return std::unexpected(STALE_TICKET);
    clear_access();
    return {};
}

}  // namespace zarvo_wallet_core
