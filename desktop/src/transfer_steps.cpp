/*
 * Implements the shared transfer steps: reading the private-token flag from a core snapshot,
 * building draft paths, and posting an encoded record with the request's bearer token.
 */
#include "transfer_steps.hpp"

#include <utility>

#include "base/secret.hpp"
#include "wallet-core/json_text.hpp"

namespace desktop::transfer {

base::Result<bool> zarvo_mode(Host& host) {
    return with_core(host, [](zarvo_wallet_core::WalletCore& core) -> base::Result<bool> {
        return core.snapshot().zarvo.enabled;
    });
}

std::string draft_path(std::string_view draft_id, std::string_view tail) {
    return std::string("/v1/zarvo/drafts/").append(draft_id).append(tail);
}

Api::Reply post_record(const Api& api, std::string_view path,
                       const zarvo_wallet_core::AuthRequest& request, base::json::Value record) {
    auto text = zarvo_wallet_core::encode(record);
    // A record that cannot be encoded maps to "API_UNAVAILABLE" with status 0, and no request is
    // made.
    if (!text) return std::unexpected(ApiError{"API_UNAVAILABLE", 0});
    base::Secret body(*text);
    // The plain text copy is overwritten once the secret holds the body.
    base::wipe(text->data(), text->size());
    return api.request(base::https::Method::post, path, request.token.text(), std::move(body));
}

}  // namespace desktop::transfer
