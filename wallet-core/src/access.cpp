#include <chrono>
#include <limits>
#include <utility>

#include "fatal.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

constexpr std::chrono::seconds IDLE_AFTER{300};
constexpr std::int64_t IDLE_AFTER_WALL_MS = 299'999;

/// a - b, clamped to the signed 64-bit range.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::max()
                 : std::numeric_limits<std::int64_t>::min();
}

base::Status locked() {
    return std::unexpected(base::Code{"LOCKED"});
}

}  // namespace

void WalletCore::tick() {
    if (m_signer && idle()) {
        lock();
        return;
    }
    if (m_session && m_session->expires_ms <= m_clock->wall_ms()) clear_access();
}

bool WalletCore::idle() const {
    // A monotonic reading before the stamp gives a negative idle time, which never locks; the
    // wall clock decides then. Both readings are durations since the clock's start, so the
    // difference cannot overflow.
    if (m_clock->elapsed() - m_last_activity >= IDLE_AFTER) return true;
    return saturating_sub(m_clock->wall_ms(), m_last_activity_wall) > IDLE_AFTER_WALL_MS;
}

base::Status WalletCore::activity() {
    tick();
    if (!m_signer) return locked();
    stamp_activity();
    return {};
}

void WalletCore::stamp_activity() {
    m_last_activity = m_clock->elapsed();
    m_last_activity_wall = m_clock->wall_ms();
}

void WalletCore::lock() {
    clear_access();
    m_signer.reset();
}

base::Status WalletCore::require_auth() {
    tick();
    if (!m_signer) return locked();
    if (!m_session) return std::unexpected(base::Code{"LOGIN_REQUIRED"});
    return {};
}

base::Status WalletCore::check_ticket(const Ticket& ticket) {
    tick();
    if (!m_signer) return locked();
    if (!ticket_current(ticket)) return std::unexpected(base::Code{"STALE_TICKET"});
    return require_auth();
}

bool WalletCore::ticket_current(const Ticket& ticket) const {
    return ticket.instance == m_instance && ticket.generation == m_generation && m_address &&
           ticket.address == *m_address;
}

void WalletCore::clear_access() {
    // A wrapped generation would make long-stale tickets current again.
    if (m_generation == std::numeric_limits<std::uint64_t>::max()) fatal("generation exhausted");
    ++m_generation;
    m_session.reset();
    // State that depends on being signed in goes in this order: the sign-in under way, the
    // profile, the balances, the pending prepare and the draft; then the in-flight set (its
    // allocation kept); the private-token state last.
    m_login.reset();
    m_profile.reset();
    m_balances.reset();
    m_pending_prepare.reset();
    m_draft.reset();
    m_in_flight.clear();
    m_zarvo.clear();
}

Ticket WalletCore::ticket(Purpose purpose) const {
    if (!m_address) fatal("unlocked address");
    return Ticket{m_instance, *m_address, std::move(purpose), m_generation};
}

AuthRequest WalletCore::request(Purpose purpose) const {
    Ticket guard = ticket(std::move(purpose));
    if (!m_session) fatal("authenticated");
    return AuthRequest{std::move(guard), base::Secret(m_session->token.bytes())};
}

void WalletCore::install_signer(zarvo_local_signer::UnlockedSigner signer) {
    clear_access();
    m_signer.emplace(std::move(signer));
    stamp_activity();
}

}  // namespace zarvo_wallet_core
