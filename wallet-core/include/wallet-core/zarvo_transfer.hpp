#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "local-signer/noto_authorization.hpp"
#include "local-signer/noto_challenge.hpp"
#include "wallet-core/ticket.hpp"

/// The records of a private-token transfer's road through the host: the prepare body and
/// request, the backend's draft reply, and the authorization handed out for the submit.
namespace zarvo_wallet_core::zarvo {

/// The body of POST "/v1/zarvo/prepare"; JSON keys operationId, recipient, amount. Written only.
struct PrepareZ {
    std::string operation_id;
    /// Canonical lower-case address.
    std::string recipient;
    /// Base units, decimal integer text.
    std::string amount;

    friend bool operator==(const PrepareZ&, const PrepareZ&) = default;
};

/// The backend's draft reply; JSON key challenge, null (or missing) until the backend has
/// assembled the coins. Read only.
struct ChallengeZ {
    std::optional<zarvo_local_signer::restricted::noto::Challenge> challenge;

    friend bool operator==(const ChallengeZ&, const ChallengeZ&) = default;
};

/// What `WalletCore::begin_zarvo_prepare` hands out: the request (purpose `Zarvo`) to post the
/// body with, and the new operation id, which is also the draft id.
struct ZarvoPrepare {
    AuthRequest request;
    PrepareZ body;
    std::string operation_id;
};

/// What `WalletCore::confirm_zarvo` hands out once the transfer is in the pending file: the
/// request (purpose `Zarvo`) and the authorization to post to the draft's submit path.
struct ZarvoSubmit {
    AuthRequest request;
    zarvo_local_signer::restricted::noto::Authorization authorization;
};

/// Reads a whole draft reply: the object whose only key is "challenge", or an array of its one
/// value, with only space, tab, CR and LF around it; the value null or a challenge as
/// `noto::Challenge::from_value` reads it. The caller bounds the size first. Fails with
/// "invalid JSON", "invalid ChallengeZ record" or the challenge's own message.
[[nodiscard]] base::Result<ChallengeZ> parse_challenge(std::string_view body);

/// The compact object with keys operationId, recipient, amount.
base::json::Value to_json(const PrepareZ& body);

}  // namespace zarvo_wallet_core::zarvo
