// Steps shared by the transfer commands and the submit tasks.
#pragma once

#include <string>
#include <string_view>
#include <type_traits>

#include "base/json.hpp"
#include "base/result.hpp"
#include "desktop/api.hpp"
#include "desktop/host.hpp"
#include "wallet-core/ticket.hpp"
#include "wallet-core/wallet_core.hpp"

namespace desktop::transfer {

/// Runs `step` on the wallet core under the state mutex and returns what it returns (a
/// `std::expected` with a code), or "CORE_UNAVAILABLE" when the mutex is poisoned.
template <class Step>
auto with_core(Host& host, Step step)
    -> std::invoke_result_t<Step&, zarvo_wallet_core::WalletCore&> {
    auto held = host.guard();
    if (!held) return std::unexpected(held.error());
    return step((*held)->core);
}

/// The private-token mode flag, read in one short step ("CORE_UNAVAILABLE").
[[nodiscard]] base::Result<bool> zarvo_mode(Host& host);

/// "/v1/zarvo/drafts/" + `draft_id` + `tail`.
[[nodiscard]] std::string draft_path(std::string_view draft_id, std::string_view tail = {});

/// POSTs the compact text of a wallet-core record, in its writer's key order, with the request's
/// bearer token. A record that cannot be written is {"API_UNAVAILABLE", 0} and nothing is sent.
/// The record's texts are wiped.
[[nodiscard]] Api::Reply post_record(const Api& api, std::string_view path,
                                     const zarvo_wallet_core::AuthRequest& request,
                                     base::json::Value record);

}  // namespace desktop::transfer
