#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/keccak.hpp"
#include "base/result.hpp"
#include "base/u256.hpp"
#include "local-signer/secp.hpp"

/// Group transfers signed as ERC-2771 forward requests under EIP-712.
namespace zarvo_local_signer {

class UnlockedSigner;

/// The group a transfer belongs to, as the wallet core builds it; every field is unchecked text.
struct Profile {
    std::string chain_id;
    std::string group_id;
    std::string forwarder;
    std::string token;
    std::vector<std::string> recipients;
};

/// One group transfer, as the wallet core builds it; every field is unchecked text.
struct Intent {
    std::string to;
    std::string amount;
    std::string nonce;
    std::string deadline;
    std::string gas;
};

/// The forwarder's EIP-712 domain: name "QuendalPente:" and the group id text, version "1".
/// Views the group id, which must outlive it.
struct ForwardDomain {
    std::string_view group_id;
    base::U256 chain_id;
    Address forwarder{};
};

/// The EIP-712 struct ForwardRequest. Views the call data, which must outlive it.
struct ForwardRequest {
    Address from{};
    Address to{};
    base::U256 value;
    base::U256 gas;
    base::U256 nonce;
    /// A uint48: the caller keeps it below 2^48.
    std::uint64_t deadline = 0;
    std::span<const std::uint8_t> data;
};

/// The EIP-712 digest of the forward request under the domain. Pure.
base::Hash32 forward_digest(const ForwardDomain& domain, const ForwardRequest& request);

/// Checks the transfer against its group at `now` (Unix seconds), then signs the forward request
/// that has the token call transfer(to, amount) as its data. Returns the signed-transfer envelope,
/// a JSON object with keys in byte order at every level ("digest", "domain", "execute",
/// "groupId", "intent", "message", "schema", "signature"); addresses in it are lower case, the
/// decimal and group-id texts are the inputs unchanged. Fails with the first of, in order:
/// the messages of `decimal` and "zero chainId"; "invalid groupId", "groupId must be canonical
/// lowercase bytes32 hex"; the messages of `addr` for forwarder and token, "token and forwarder
/// must differ"; "invalid recipients list" (count outside 1..1024, a recipient equal to the
/// forwarder or to an earlier one, as addresses) or the message of `addr` for a recipient;
/// `addr` for `to`, "recipient not allowed"; `decimal` for the amount, "amount must be positive";
/// `decimal` for the nonce; `decimal` for gas, "gas outside 21000..5000000"; `decimal` for the
/// deadline, "deadline must be within the next hour" (not in (now, now + 3600] or not below
/// 2^48); "signing failed". Pure given the key: the same inputs give the same envelope.
[[nodiscard]] base::Result<base::json::Value> sign_at(const UnlockedSigner& signer,
                                                      const Profile& profile, const Intent& intent,
                                                      std::uint64_t now);

}  // namespace zarvo_local_signer
