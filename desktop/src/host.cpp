/*
 * Keeps the wallet core and the sync bookkeeping behind one guarded state, and hands out views and
 * login and unlock steps. Each view bumps a revision counter and clears the sync time and error
 * while signed out. Steps tied to an epoch fail with "STALE_ACTION" once the epoch has moved on.
 * HTTP failures become UI errors, and a 401 or an unregistered wallet also ends the session.
 */
#include "desktop/host.hpp"

#include "desktop/platform.hpp"

namespace desktop {

using zarvo_wallet_core::AuthRequest;

Host::Host(std::shared_ptr<Api> api, std::shared_ptr<updater::Admission> admission,
           zarvo_wallet_core::WalletCore core)
    : m_api(std::move(api)),
      m_admission(std::move(admission)),
      m_state(Inner{std::nullopt, std::move(core), 0, std::nullopt}) {}

base::Result<AppView> Host::view() {
    auto held = guard();
    if (!held) return std::unexpected(held.error());
    return view_locked(*held);
}

AppView Host::view_locked(Guard& held) {
    Inner& inner = *held;
    auto snapshot = inner.core.snapshot();
    // Incremented on every view, even an unchanged one, so each view sent out carries a new
    // revision.
    ++inner.revision;
    if (!snapshot.authenticated) {
        inner.last_sync_at.reset();
        inner.sync_error.reset();
    }
    return AppView{inner.revision, std::move(snapshot), inner.last_sync_at, inner.sync_error};
}

base::Result<Host::Guard> Host::guard_at(std::uint64_t epoch) {
    auto held = guard();
    // The epoch is compared while the guard is held; a failed guard passes its own error through
    // unchanged.
    if (held && this->epoch() != epoch) return std::unexpected(base::Code{"STALE_ACTION"});
    return held;
}

base::Result<zarvo_wallet_core::LoginRequest> Host::begin_login(std::uint64_t epoch) {
    auto held = guard_at(epoch);
    if (!held) return std::unexpected(held.error());
    return (*held)->core.begin_login();
}

base::Result<zarvo_wallet_core::UnlockJob> Host::begin_unlock(std::uint64_t epoch) {
    auto held = guard_at(epoch);
    if (!held) return std::unexpected(held.error());
    return (*held)->core.begin_unlock();
}

base::Result<AppView> Host::finish_unlock(std::uint64_t epoch,
                                          zarvo_wallet_core::UnlockCompletion completion) {
    // On the two early failures `completion` is dropped here unapplied, wiping its key.
    auto held = guard_at(epoch);
    if (!held) return std::unexpected(held.error());
    const auto finished = (*held)->core.finish_unlock(std::move(completion));
    if (!finished) return std::unexpected(finished.error());
    return view_locked(*held);
}

UiError Host::http_error(const AuthRequest& request, const ApiError& error) {
    const bool ends_session =
        error.status == 401 || (error.status == 403 && error.code == "WALLET_UNREGISTERED");
    if (ends_session) {
        if (auto held = guard()) {
            // Ends the session only when the request's ticket and token are still current.
            static_cast<void>((*held)->core.reject_session(request));
        }
    }
    return UiError{error.code};
}

UiError Host::operation_error(const AuthRequest& request, const ApiError& error) {
    base::Status uncertain;
    {
        auto held = guard();
        if (!held) {
            // The session rejection is still attempted, and the UI gets the guard's error rather
            // than the HTTP code.
            static_cast<void>(http_error(request, error));
            return UiError{held.error()};
        }
        uncertain = (*held)->core.operation_uncertain(request);
    }
    const UiError http = http_error(request, error);
    // A failed uncertainty mark wins over the HTTP code, so the UI sees the core's error.
    return uncertain ? http : UiError{uncertain.error()};
}

void emit(Platform& platform, Host& host) {
    const auto view = host.view();
    if (!view) return;
    platform.emit(WALLET_STATE_EVENT, json_text(*view));
}

}  // namespace desktop
