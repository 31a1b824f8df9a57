#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "local-signer/unlocked_signer.hpp"
#include "wallet-core/clock.hpp"
#include "wallet-core/journal.hpp"
#include "wallet-core/storage.hpp"
#include "wallet-core/ticket.hpp"

namespace zarvo_wallet_core {

/// The backend sign-in session.
struct Session {
    /// The bearer token; wiped when the session is dropped.
    base::Secret token;
    /// End of the session, Unix milliseconds.
    std::int64_t expires_ms = 0;
};

/// The wallet's whole state: access (lock, idle lock, session), the store and everything built on
/// them. Move-only. It has no lock of its own and performs no network input or output: its owner
/// calls one operation at a time, each running to completion, and carries the request objects the
/// core issues to the backend. The methods are grouped one source file per concern, named in the
/// comment above each group.
///
/// Invariants: no `session` without a signer, and none without an address; `generation` only
/// grows, so a ticket issued before any loss or change of access is stale; `instance` never
/// changes.
class WalletCore {
  public:
    WalletCore(WalletCore&&) noexcept = default;
    WalletCore& operator=(WalletCore&&) noexcept = default;
    WalletCore(const WalletCore&) = delete;
    WalletCore& operator=(const WalletCore&) = delete;
    ~WalletCore() = default;

    // Access control (access.cpp).

    /// Applies the idle lock (300 s on the monotonic clock, or more than 299,999 ms on the wall
    /// clock, since the last activity) and then the session's expiry, which clears access but
    /// keeps the wallet unlocked. Every operation that needs access calls it first.
    void tick();

    /// Ticks, then records user activity now. Fails with "LOCKED" (nothing stamped).
    [[nodiscard]] base::Status activity();

    /// Clears access and drops the signer, wiping the key. Locking a locked core still makes every
    /// earlier ticket stale.
    void lock();

    /// Ticks, then requires an unlocked, signed-in wallet: "LOCKED" or "LOGIN_REQUIRED".
    [[nodiscard]] base::Status require_auth();

    /// Ticks, then requires that the ticket was issued by this opening of the store, for the
    /// current address and access generation ("LOCKED" first, then "STALE_TICKET"), and that the
    /// wallet is still signed in ("LOGIN_REQUIRED"). The purpose is left to the caller.
    [[nodiscard]] base::Status check_ticket(const Ticket& ticket);

  private:
    friend class WalletCoreProbe;

    /// Assembles a locked core over an opened store.
    WalletCore(storage::Storage storage, std::shared_ptr<const Clock> clock, std::string instance);

    // Access control (access.cpp).

    /// Makes every issued ticket stale (`generation` + 1; fatal "generation exhausted" at the
    /// largest value) and drops everything that depends on being signed in. Keeps the signer, the
    /// address, the store, the clock and the activity stamps.
    void clear_access();

    /// A ticket for the purpose under the current access. The address must be present (fatal
    /// "unlocked address").
    Ticket ticket(Purpose purpose) const;

    /// An authenticated request for the purpose with a copy of the session token. Only after
    /// `require_auth` succeeded in the same operation (fatal "unlocked address",
    /// "authenticated").
    AuthRequest request(Purpose purpose) const;

    /// Clears access, replaces the signer (the old key is wiped) and counts idleness from now.
    /// No address checks.
    void install_signer(zarvo_local_signer::UnlockedSigner signer);

    // Journal and metadata files (journal_files.cpp).

    /// Writes the journal of `m_records` under the current address to "journal.json", replacing
    /// it. Fails with "NO_WALLET" (nothing else happens), or with "ENCODING_FAILED" or a write
    /// code of the storage, after which the storage is blocked and `m_in_flight` emptied; the
    /// records in memory are kept either way.
    [[nodiscard]] base::Status persist();

    /// Writes "metadata.json" with the address and the flag, then sets `m_backup_saved`. Fails
    /// with "NO_WALLET", "ENCODING_FAILED" or a write code of the storage, changing nothing in
    /// memory and blocking nothing.
    [[nodiscard]] base::Status save_metadata(bool backup_saved);

    /// True when the unlocked wallet has been idle long enough on either clock.
    bool idle() const;

    /// Sets both activity stamps from the clock.
    void stamp_activity();

    // Access state.
    std::optional<zarvo_local_signer::UnlockedSigner> m_signer;
    std::string m_instance;
    std::optional<std::string> m_address;
    std::optional<Session> m_session;
    std::shared_ptr<const Clock> m_clock;
    std::uint64_t m_generation = 0;
    std::chrono::nanoseconds m_last_activity{0};
    std::int64_t m_last_activity_wall = 0;

    // Store.
    storage::Storage m_storage;

    // Journal and metadata.
    std::vector<Record> m_records;
    bool m_backup_saved = false;
    /// Set by a failed journal or private-token file write; only opening the store again (a new
    /// core) starts without it. While set, no transfer or operation state may change.
    bool m_storage_blocked = false;

    // Transfers: operation ids whose submission is under way.
    std::unordered_set<std::string> m_in_flight;
};

}  // namespace zarvo_wallet_core
