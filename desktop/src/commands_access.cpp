// Unlock, lock and sign-in: the user's access to the wallet and to the backend.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "base/json.hpp"
#include "base/secret.hpp"
#include "desktop/access_code.hpp"
#include "desktop/api.hpp"
#include "desktop/commands.hpp"
#include "desktop/refresh.hpp"
#include "wallet-core/json_text.hpp"

namespace desktop::commands {
namespace {

using zarvo_wallet_core::AuthRequest;
using zarvo_wallet_core::LoginRequest;
namespace wire = zarvo_wallet_core::wire;

/// Ends the backend session of `request` in the background with the lock's unit; nobody waits
/// for it and its outcome is never looked at. No gate, no epoch, no event, no retry.
void start_logout(const App& app, AuthRequest request, updater::Unit unit) {
    app.tasks->post([api = app.host->api(), request = std::move(request), unit = std::move(unit)] {
        // A reply body is wiped as it is dropped.
        static_cast<void>(
            api->post("/v1/auth/logout", request.token.text(), base::json::Value::object()));
    });
}

/// The verify body as compact JSON in a wiping buffer; the copies made on the way are wiped.
/// "API_UNAVAILABLE" when it cannot be written.
base::Result<base::Secret> verify_bytes(wire::VerifyBody body) {
    base::json::Value value = wire::to_json(body);
    for (std::string* text : {&body.challenge_id, &body.message, &body.signature}) {
        base::wipe(text->data(), text->size());
    }
    auto text = zarvo_wallet_core::encode(value);
    if (!text) return std::unexpected(base::Code{"API_UNAVAILABLE"});
    base::Secret bytes(*text);
    base::wipe(text->data(), text->size());
    return bytes;
}

/// The sign-in conversation under the network gate, from the epoch comparison to the accepted
/// session. Reply bodies are wiped and the login request dropped on every way out.
base::Status sign_in(Host& host, std::uint64_t epoch, const std::optional<std::string>& code) {
    const auto login = host.begin_login(epoch);
    if (!login) return std::unexpected(login.error());
    // The previous session has ended by now, whatever the code turns out to be.
    const auto access_code = normalise_access_code(code);
    if (!access_code) return std::unexpected(access_code.error());
    base::json::Value body = base::json::Value::object();
    if (*access_code) body["accessCode"] = **access_code;
    body["address"] = login->address;

    const Api& api = *host.api();
    const auto challenge = api.post("/v1/auth/challenge", std::nullopt, body);
    if (!challenge) return std::unexpected(challenge.error().code);
    auto verify = [&]() -> base::Result<wire::VerifyBody> {
        auto held = host.guard();
        if (!held) return std::unexpected(held.error());
        return (*held)->core.sign_challenge(*login, challenge->bytes());
    }();
    if (!verify) return std::unexpected(verify.error());
    auto bytes = verify_bytes(std::move(*verify));
    if (!bytes) return std::unexpected(bytes.error());
    const auto session =
        api.request(base::https::Method::post, "/v1/auth/verify", std::nullopt, std::move(*bytes));
    if (!session) return std::unexpected(session.error().code);
    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    return (*held)->core.accept_session(*login, session->bytes());
}

}  // namespace

base::Result<AppView> wallet_unlock(const App& app, updater::Unit unit, base::Secret password) {
    // Left when the body returns, before the bridge answers.
    const updater::Unit command = std::move(unit);
    Host& host = *app.host;
    const std::uint64_t epoch = host.raise_epoch();
    // Locks the wallet and ends any session before anything is decrypted.
    auto job = host.begin_unlock(epoch);
    if (!job) return std::unexpected(job.error());
    // Not refused in practice: the command's own unit keeps an update install from closing the
    // word.
    auto decrypt_unit = updater::Unit::enter(host.admission());
    if (!decrypt_unit) return std::unexpected(decrypt_unit.error());
    // The key derivation runs with the state mutex free; the task's unit is left as soon as the
    // decryption returns.
    auto completion = submit(*app.pool, [job = std::move(*job), password = std::move(password),
                                         unit = std::move(*decrypt_unit)]() mutable {
                          return std::move(job).decrypt(std::move(password));
                      }).wait();
    if (!completion) return std::unexpected(completion.error());
    // A stale completion is dropped unapplied, which wipes its key.
    auto view = host.finish_unlock(epoch, std::move(*completion));
    emit(*app.platform, host);
    return view;
}

base::Result<AppView> wallet_lock(const App& app, updater::Unit unit) {
    updater::Unit command = std::move(unit);
    Host& host = *app.host;
    // Raised before the mutex is taken, so that work in flight which compares its epoch (an
    // install holding the mutex among it) sees the lock.
    host.raise_epoch();
    std::optional<AuthRequest> session;
    AppView view;
    {
        auto held = host.guard();
        if (!held) return std::unexpected(held.error());
        // Only for the bearer token of the sign-out; a locked or signed-out wallet gives none.
        if (auto request = (*held)->core.profile_request()) session = std::move(*request);
        (*held)->core.lock();
        view = host.view_locked(*held);
    }
    if (session) start_logout(app, std::move(*session), std::move(command));
    // This same view, not a fresh one: the answer and the event carry one revision.
    app.platform->emit(WALLET_STATE_EVENT, json_text(view));
    return view;
}

base::Result<AppView> wallet_login(const App& app, updater::Unit unit,
                                   std::optional<std::string> access_code) {
    const updater::Unit command = std::move(unit);
    Host& host = *app.host;
    const std::uint64_t epoch = host.raise_epoch();
    // Held across the whole conversation and the refresh; released before the unit.
    const Semaphore::Permit gate = host.network_gate().acquire();
    if (auto signed_in = sign_in(host, epoch, access_code); !signed_in) {
        return std::unexpected(signed_in.error());
    }
    // Still under the gate; the state it leaves is sent, so the answer is a later view than the
    // event.
    const auto refreshed = refresh(host);
    emit(*app.platform, host);
    if (!refreshed) return std::unexpected(refreshed.error());
    return host.view();
}

}  // namespace desktop::commands
