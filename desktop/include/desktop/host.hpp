#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/result.hpp"
#include "desktop/api_error.hpp"
#include "desktop/semaphore.hpp"
#include "desktop/state_mutex.hpp"
#include "desktop/views.hpp"
#include "updater/admission.hpp"
#include "wallet-core/login.hpp"
#include "wallet-core/ticket.hpp"
#include "wallet-core/unlock.hpp"
#include "wallet-core/wallet_core.hpp"

namespace desktop {

class Api;
class Platform;

/// The state behind the host's state mutex.
struct Inner {
    /// Unix milliseconds of the last successful refresh; written only by the refresh.
    std::optional<std::uint64_t> last_sync_at;
    /// The wallet's whole state; owns the data directory's lock.
    zarvo_wallet_core::WalletCore core;
    /// Raised by one (wrapping) by every view; the first view carries 1.
    std::uint64_t revision = 0;
    /// The last refresh's failure; written only by the refresh.
    std::optional<base::Code> sync_error;
};

/// The one piece of managed state through which commands, background tasks and the updater
/// reach the wallet core and the backend client. Created once by the setup hook and shared
/// (`std::shared_ptr<Host>`) until the process ends. Thread-safe.
///
/// Order of taking: an admission unit, then the network gate, then the state mutex, which always
/// comes last and is never held across a wait. The epoch counter and the poll cursor are atomics
/// used without the mutex; epochs are compared under it.
class Host {
  public:
    using Guard = StateMutex<Inner>::Guard;

    /// A host over an opened core: revision 0, no sync time or error, epoch 0, a free network
    /// gate, poll cursor 0. `api` may be null in tests that make no backend request.
    Host(std::shared_ptr<Api> api, std::shared_ptr<updater::Admission> admission,
         zarvo_wallet_core::WalletCore core);

    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    /// The backend client; used outside the state mutex only.
    [[nodiscard]] const std::shared_ptr<Api>& api() const { return m_api; }
    /// The admission word shared with the updater.
    [[nodiscard]] const std::shared_ptr<updater::Admission>& admission() const {
        return m_admission;
    }
    /// Held across a whole backend conversation (login, refresh, submission).
    [[nodiscard]] Semaphore& network_gate() { return m_network_gate; }

    /// The epoch counter now.
    [[nodiscard]] std::uint64_t epoch() const { return m_epoch.load(std::memory_order_acquire); }
    /// Raises the epoch counter by one without the mutex; returns the new value.
    std::uint64_t raise_epoch() { return m_epoch.fetch_add(1, std::memory_order_acq_rel) + 1; }
    /// Adds `count` to the operation poll cursor; returns the value before.
    std::uint64_t advance_poll_cursor(std::uint64_t count) {
        return m_poll_cursor.fetch_add(count, std::memory_order_acq_rel);
    }

    /// The held state mutex, or "CORE_UNAVAILABLE" once it is poisoned.
    [[nodiscard]] base::Result<Guard> guard() { return m_state.lock(); }

    /// Takes a view: the core's snapshot (its idle lock and session expiry apply first), the
    /// revision raised, and the sync fields cleared for good when not signed in.
    /// "CORE_UNAVAILABLE" when the mutex is poisoned.
    [[nodiscard]] base::Result<AppView> view();

    /// `view` on a mutex the caller holds; cannot fail.
    [[nodiscard]] AppView view_locked(Guard& held);

    /// Under the mutex: "STALE_ACTION" unless the epoch counter still equals `epoch`, then
    /// `WalletCore::begin_login`. "CORE_UNAVAILABLE" when poisoned.
    [[nodiscard]] base::Result<zarvo_wallet_core::LoginRequest> begin_login(std::uint64_t epoch);

    /// As `begin_login`, with `WalletCore::begin_unlock`.
    [[nodiscard]] base::Result<zarvo_wallet_core::UnlockJob> begin_unlock(std::uint64_t epoch);

    /// Under the mutex: "STALE_ACTION" unless the epoch counter still equals `epoch`, then
    /// `WalletCore::finish_unlock` and, on success, a view under the same lock. On
    /// "CORE_UNAVAILABLE" and "STALE_ACTION" the completion is dropped unapplied, which wipes
    /// the key it carries.
    [[nodiscard]] base::Result<AppView> finish_unlock(
        std::uint64_t epoch, zarvo_wallet_core::UnlockCompletion completion);

    /// A failed backend request made with `request`: status 401 (any code), or 403 with
    /// "WALLET_UNREGISTERED", ends the session when the request is still current (unless the
    /// mutex is poisoned). Always answers the error's code unchanged.
    [[nodiscard]] UiError http_error(const zarvo_wallet_core::AuthRequest& request,
                                     const ApiError& error);

    /// A failed exchange about an operation: `WalletCore::operation_uncertain` (a non-final
    /// record becomes "unknown"), then `http_error`. Answers the core's code when it gave one,
    /// else the error's; "CORE_UNAVAILABLE" when the mutex is poisoned.
    [[nodiscard]] UiError operation_error(const zarvo_wallet_core::AuthRequest& request,
                                          const ApiError& error);

  private:
    /// The guard when the epoch counter still equals `epoch`, else "STALE_ACTION".
    [[nodiscard]] base::Result<Guard> guard_at(std::uint64_t epoch);

    const std::shared_ptr<Api> m_api;
    const std::shared_ptr<updater::Admission> m_admission;
    StateMutex<Inner> m_state;
    std::atomic<std::uint64_t> m_epoch{0};
    Semaphore m_network_gate{1};
    std::atomic<std::uint64_t> m_poll_cursor{0};
};

/// Sends a fresh view as "wallet-state"; sends nothing when the view cannot be taken.
void emit(Platform& platform, Host& host);

/// The name of the event that carries an `AppView`.
inline constexpr std::string_view WALLET_STATE_EVENT = "wallet-state";

}  // namespace desktop
