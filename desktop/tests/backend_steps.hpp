#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "base/secret.hpp"
#include "desktop/api.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/wallet_core.hpp"

/// A wallet core's own exchanges with the local backend, made directly with the backend client:
/// what the sign-in and the refresh commands do, for tests and benchmarks that need a core in
/// that state without running those commands.
namespace desktop::backend_steps {

/// Signs the core in: challenge, signature, verify, session. The first failure's code.
inline base::Status sign_in(zarvo_wallet_core::WalletCore& core, const Api& api) {
    using base::https::Method;
    const auto login = core.begin_login();
    if (!login) return std::unexpected(login.error());
    const auto challenge = api.post("/v1/auth/challenge", std::nullopt,
                                    base::json::Value{{"address", login->address}});
    if (!challenge) return std::unexpected(challenge.error().code);
    const auto verify = core.sign_challenge(*login, challenge->bytes());
    if (!verify) return std::unexpected(verify.error());
    const auto session = api.request(
        Method::post, "/v1/auth/verify", std::nullopt,
        base::Secret(zarvo_wallet_core::compact(zarvo_wallet_core::wire::to_json(*verify))));
    if (!session) return std::unexpected(session.error().code);
    return core.accept_session(*login, session->bytes());
}

/// Takes the private-token state as the refresh does: profile, balance, history and the
/// operations of the pending transfers, handed to the core together. The first failure's code.
inline base::Status accept_zarvo_state(zarvo_wallet_core::WalletCore& core, const Api& api) {
    const auto request = core.zarvo_request();
    if (!request) return std::unexpected(request.error());
    const auto get = [&](const std::string& path) {
        return api.request(base::https::Method::get, path, request->token.text(), std::nullopt);
    };
    const auto profile = get("/v1/zarvo/profile");
    if (!profile) return std::unexpected(profile.error().code);
    const auto balance = get("/v1/zarvo/balance");
    if (!balance) return std::unexpected(balance.error().code);
    const auto history = get("/v1/zarvo/history");
    if (!history) return std::unexpected(history.error().code);
    std::vector<zarvo_wallet_core::zarvo::OperationZ> looked_up;
    for (const std::string& id : core.zarvo_pending(request->ticket)) {
        const auto reply = get("/v1/zarvo/operations/" + id);
        if (!reply) return std::unexpected(reply.error().code);
        auto operation = core.read_zarvo_operation(*request, id, reply->bytes());
        if (!operation) return std::unexpected(operation.error());
        looked_up.push_back(std::move(*operation));
    }
    return core.accept_zarvo_snapshot(*request, profile->bytes(), balance->bytes(),
                                      history->bytes(), std::move(looked_up));
}

}  // namespace desktop::backend_steps
