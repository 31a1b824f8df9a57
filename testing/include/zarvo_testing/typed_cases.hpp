#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/hex.hpp"
#include "base/u256.hpp"
#include "local-signer/forward.hpp"
#include "local-signer/noto_authorization.hpp"

/// The inputs of the typed-data signers read from the JSON of the oracle's vector cases and of
/// signer_probe requests (testing/oracle/README.md), for the tests, the probe and the benchmarks.
/// Works on any nlohmann JSON type; a missing field or one of the wrong type throws nlohmann's
/// exception.
namespace zarvo_testing {

/// {chainId, groupId, forwarder, token, recipients}, every text unchecked.
template <class Json>
zarvo_local_signer::Profile forward_profile(const Json& p) {
    return {p.at("chainId"), p.at("groupId"), p.at("forwarder"), p.at("token"), p.at("recipients")};
}

/// {to, amount, nonce, deadline, gas}, every text unchecked.
template <class Json>
zarvo_local_signer::Intent forward_intent(const Json& i) {
    return {i.at("to"), i.at("amount"), i.at("nonce"), i.at("deadline"), i.at("gas")};
}

/// {operationId, chainId, amount, expiry, token, sender, recipient}: amount and expiry decimal
/// texts, addresses "0x" and 40 hexadecimal digits (zero allowed, so tests can plant it).
/// nullopt when a text does not read.
template <class Json>
std::optional<zarvo_local_signer::restricted::noto::Intent> noto_intent(const Json& i) {
    zarvo_local_signer::restricted::noto::Intent out;
    const auto address = [&i](const char* key, zarvo_local_signer::Address& to) {
        const std::string_view text = i.at(key).template get_ref<const typename Json::string_t&>();
        return text.starts_with("0x") && base::from_hex_into(text.substr(2), to);
    };
    const auto amount = base::U256::from_decimal(i.at("amount").template get<std::string>());
    const auto expiry = base::U256::from_decimal(i.at("expiry").template get<std::string>());
    if (!amount || !expiry || !expiry->to_u64() || !address("token", out.token) ||
        !address("sender", out.sender) || !address("recipient", out.recipient)) {
        return std::nullopt;
    }
    out.operation_id = i.at("operationId");
    out.chain_id = i.at("chainId");
    out.amount = *amount;
    out.expiry = *expiry->to_u64();
    return out;
}

}  // namespace zarvo_testing
