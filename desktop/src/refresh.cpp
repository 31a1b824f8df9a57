#include "desktop/refresh.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "desktop/api.hpp"
#include "updater/admission.hpp"
#include "wallet-core/wallet_core.hpp"
#include "wallet-core/wire_transfer.hpp"

namespace desktop {
namespace {

using base::https::Method;
using zarvo_wallet_core::AuthRequest;
using zarvo_wallet_core::WalletCore;

/// Lookups of one pass of the normal chain, whatever the number of unsettled operations.
constexpr std::uint64_t MAX_LOOKUPS = 4;
constexpr auto AUTO_REFRESH_PAUSE = std::chrono::seconds(4);

/// The three private-token reads of a pass, in the order they are made.
constexpr std::array<std::string_view, 3> ZARVO_READS = {"/v1/zarvo/profile", "/v1/zarvo/balance",
                                                         "/v1/zarvo/history"};

/// `call` on the core under the state mutex: its result, or "CORE_UNAVAILABLE" when poisoned.
template <class Call>
auto with_core(Host& host, Call call) -> std::invoke_result_t<Call&, WalletCore&> {
    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    return call((*held)->core);
}

/// A GET with the request's bearer token.
Api::Reply get(const Host& host, const AuthRequest& request, std::string_view path) {
    return host.api()->request(Method::get, path, request.token.text(), std::nullopt);
}

/// The backend has never heard of what was looked up.
bool not_found(const ApiError& error) {
    return error.status == 404 && error.code == "NOT_FOUND";
}

/// Unix milliseconds now; 0 before the epoch.
std::uint64_t wall_now_ms() {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    return since.count() < 0 ? 0 : static_cast<std::uint64_t>(since.count());
}

/// The backend's report of an operation applied to its record; a refused report leaves the
/// record uncertain and gives the refusal's code.
base::Status reconcile(Host& host, const AuthRequest& request, const base::Secret& reply) {
    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    WalletCore& core = (*held)->core;
    const auto reconciled = core.reconcile_operation(request, reply.bytes());
    if (reconciled) return {};
    static_cast<void>(core.operation_uncertain(request));
    return std::unexpected(reconciled.error());
}

/// Looks one unsettled operation up; one the backend does not know is sent again at once.
base::Status resume_one(Host& host, const std::string& operation_id) {
    const auto unit = updater::Unit::enter(host.admission());
    if (!unit) return std::unexpected(unit.error());
    const auto request =
        with_core(host, [&](WalletCore& core) { return core.operation_request(operation_id); });
    if (!request) return std::unexpected(request.error());
    const auto reply = get(host, *request, "/v1/operations/" + operation_id);
    if (!reply) {
        if (!not_found(reply.error())) {
            return std::unexpected(host.operation_error(*request, reply.error()).code);
        }
        const auto marked =
            with_core(host, [&](WalletCore& core) { return core.operation_not_found(*request); });
        if (!marked) return marked;
        return send_saved(host, operation_id);
    }
    return reconcile(host, *request, *reply);
}

/// Profile, up to `MAX_LOOKUPS` unsettled operations from the poll cursor on, balances. A failed
/// lookup does not end the chain: its code goes to `last_operation_error`.
base::Status refresh_normal(Host& host, std::optional<base::Code>& last_operation_error) {
    const auto profile_request =
        with_core(host, [](WalletCore& core) { return core.profile_request(); });
    if (!profile_request) return std::unexpected(profile_request.error());
    const auto profile = get(host, *profile_request, "/v1/profile");
    if (!profile) return std::unexpected(host.http_error(*profile_request, profile.error()).code);
    const auto accepted = with_core(host, [&](WalletCore& core) {
        return core.accept_profile(*profile_request, profile->bytes());
    });
    if (!accepted) return accepted;

    const auto view = host.view();
    if (!view) return std::unexpected(view.error());
    std::vector<std::string> unsettled;
    for (const auto& operation : view->wallet.operations) {
        if (!zarvo_wallet_core::is_final(operation.status)) {
            unsettled.push_back(operation.operation_id);
        }
    }
    if (!unsettled.empty()) {
        const std::uint64_t count = unsettled.size();
        const std::uint64_t lookups = std::min(count, MAX_LOOKUPS);
        const std::uint64_t start = host.advance_poll_cursor(lookups) % count;
        for (std::uint64_t k = 0; k < lookups; ++k) {
            const auto step = resume_one(host, unsettled[(start + k) % count]);
            if (!step) last_operation_error = step.error();
        }
    }

    const auto balances_request =
        with_core(host, [](WalletCore& core) { return core.balances_request(); });
    if (!balances_request) return std::unexpected(balances_request.error());
    const auto balances = get(host, *balances_request, "/v1/balances");
    if (!balances) {
        return std::unexpected(host.http_error(*balances_request, balances.error()).code);
    }
    return with_core(host, [&](WalletCore& core) {
        return core.accept_balances(*balances_request, balances->bytes());
    });
}

/// Profile, balance, history and each pending transfer's operation, read with one request and
/// handed to the core together at the end; nothing reaches the core before that. A pending
/// transfer the backend does not know is left out, and released by the core once its
/// authorization is long expired.
base::Status refresh_zarvo(Host& host) {
    const auto request = with_core(host, [](WalletCore& core) { return core.zarvo_request(); });
    if (!request) return std::unexpected(request.error());
    std::array<base::Secret, ZARVO_READS.size()> bodies;
    for (std::size_t i = 0; i < ZARVO_READS.size(); ++i) {
        auto reply = get(host, *request, ZARVO_READS[i]);
        if (!reply) return std::unexpected(host.http_error(*request, reply.error()).code);
        bodies[i] = std::move(*reply);
    }

    const auto pending =
        with_core(host, [&](WalletCore& core) -> base::Result<std::vector<std::string>> {
            return core.zarvo_pending(request->ticket);
        });
    if (!pending) return std::unexpected(pending.error());
    std::vector<zarvo_wallet_core::zarvo::OperationZ> looked_up;
    std::vector<std::string> unknown_to_backend;
    for (const std::string& id : *pending) {
        const auto reply = get(host, *request, "/v1/zarvo/operations/" + id);
        if (!reply) {
            if (not_found(reply.error())) {
                unknown_to_backend.push_back(id);
                continue;
            }
            return std::unexpected(host.http_error(*request, reply.error()).code);
        }
        auto operation = with_core(host, [&](WalletCore& core) {
            return core.read_zarvo_operation(*request, id, reply->bytes());
        });
        if (!operation) return std::unexpected(operation.error());
        looked_up.push_back(std::move(*operation));
    }

    return with_core(host, [&](WalletCore& core) -> base::Status {
        const auto accepted =
            core.accept_zarvo_snapshot(*request, bodies[0].bytes(), bodies[1].bytes(),
                                       bodies[2].bytes(), std::move(looked_up));
        if (!accepted) return accepted;
        // A transfer whose submission never reached the backend would otherwise stay pending for
        // good, and every later transfer and update would be refused.
        return core.release_expired_zarvo(*request, unknown_to_backend);
    });
}

/// One tick of the auto-refresh ticker.
void auto_refresh_tick(const App& app) {
    const auto view = app.host->view();
    if (!view || !view->wallet.authenticated) return;
    auto gate = app.host->network_gate().try_acquire();
    if (!gate) return;
    static_cast<void>(refresh(*app.host));
    emit(*app.platform, *app.host);
}

}  // namespace

base::Status refresh(Host& host) {
    const auto unit = updater::Unit::enter(host.admission());
    if (!unit) return std::unexpected(unit.error());
    const std::uint64_t epoch = host.epoch();
    const auto zarvo_mode = with_core(
        host, [](WalletCore& core) -> base::Result<bool> { return core.snapshot().zarvo.enabled; });
    if (!zarvo_mode) return std::unexpected(zarvo_mode.error());

    std::optional<base::Code> last_operation_error;
    const auto chain =
        *zarvo_mode ? refresh_zarvo(host) : refresh_normal(host, last_operation_error);

    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    // A lock, a closed window or an update meanwhile: the pass's outcome is not the wallet's now.
    if (host.epoch() == epoch) {
        Inner& inner = **held;
        if (chain) {
            inner.sync_error = last_operation_error;
            inner.last_sync_at = wall_now_ms();
        } else {
            inner.sync_error = chain.error();
        }
    }
    return chain;
}

base::Status send_saved(Host& host, std::string_view operation_id) {
    const auto unit = updater::Unit::enter(host.admission());
    if (!unit) return std::unexpected(unit.error());
    const auto submit =
        with_core(host, [&](WalletCore& core) { return core.submission(operation_id); });
    if (!submit) return std::unexpected(submit.error());
    const bool native =
        std::holds_alternative<zarvo_wallet_core::wire::NativeBody>(submit->submission);
    const auto body = to_json(submit->submission);
    const auto reply = host.api()->post(native ? "/v1/operations/native" : "/v1/operations/private",
                                        submit->auth.token.text(), body);
    if (!reply) return std::unexpected(host.operation_error(submit->auth, reply.error()).code);
    return reconcile(host, submit->auth, *reply);
}

void auto_refresh_ticker(const App& app, const std::function<bool()>& pause) {
    while (pause()) auto_refresh_tick(app);
}

void auto_refresh(App app) {
    auto_refresh_ticker(app, [] {
        std::this_thread::sleep_for(AUTO_REFRESH_PAUSE);
        return true;
    });
}

}  // namespace desktop
