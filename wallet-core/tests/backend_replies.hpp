#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.hpp"
#include "base/json.hpp"
#include "base/keccak.hpp"
#include "base/u256.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/eip712.hpp"
#include "local-signer/noto_authorization.hpp"
#include "local-signer/siwe.hpp"
#include "sample_values.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/zarvo_records.hpp"
#include "wallet-core/zarvo_state.hpp"

/// The backend's side of the sign-in and private-token conversations, for tests: reply bodies as
/// the backend would send them, the private-token challenge with its digest built from the
/// signer's EIP-712 primitives.
namespace zarvo_wallet_core::backend {

using base::json::Value;
using zarvo_local_signer::Address;

inline constexpr std::string_view CHALLENGE_ID = "0f8fad5b-d9cb-469f-a165-70867728950e";
inline constexpr std::string_view NONCE = "0123456789abcdef0123456789abcdef";
/// A bearer token of the 43 URL-safe characters the core accepts.
inline constexpr std::string_view TOKEN = samples::SESSION_TOKEN;

/// RFC 3339 text of a Unix time in milliseconds.
inline std::string rfc3339(std::int64_t unix_ms) {
    const auto text = zarvo::chrono_time(unix_ms);
    EXPECT_TRUE(text) << unix_ms;
    return text.value_or("");
}

/// The sign-in challenge for `address`, issued at `issued_ms` and valid for `lifetime_ms`.
inline std::string siwe_challenge(const Address& address, std::int64_t issued_ms,
                                  std::int64_t lifetime_ms) {
    const std::string issued = rfc3339(issued_ms);
    const std::string expires = rfc3339(issued_ms + lifetime_ms);
    const std::string message = zarvo_local_signer::restricted::siwe_with_statement(
        address, NONCE, issued, expires, zarvo_local_signer::restricted::SIWE_STATEMENT);
    return compact(Value{{"challengeId", CHALLENGE_ID},
                         {"message", message},
                         {"nonce", NONCE},
                         {"issuedAt", issued},
                         {"expirationTime", expires}});
}

/// The verify reply granting `token` to `address` until `expires_ms`.
inline std::string session_reply(std::string_view token, std::int64_t expires_ms,
                                 std::string_view address) {
    return compact(
        Value{{"token", token}, {"expiresAt", rfc3339(expires_ms)}, {"address", address}});
}

/// The private-token profile the core requires for `owner`.
inline Value zarvo_profile(std::string_view owner) {
    return Value{{"protocol", 1}, {"chainId", 263031}, {"token", zarvo::TOKEN_CONTRACT},
                 {"symbol", "Z"}, {"decimals", 4},     {"address", owner}};
}

inline std::string zarvo_balance(std::string_view units) {
    return compact(Value{{"balance", units}});
}

inline std::string zarvo_history(const std::vector<zarvo::OperationZ>& operations) {
    Value list = Value::array();
    for (const auto& operation : operations) list.push_back(to_json(operation));
    return compact(Value{{"operations", list}});
}

/// A valid operation id whose last digit is `tag`.
inline std::string operation_id(char tag) {
    return std::string("6f1c1f5e-8b1a-4c8e-9d2e-0a4b3c2d1e0") + tag;
}

/// An operation from `from` to `recipient` as the history reports it; a confirmed one carries a
/// hash.
inline zarvo::OperationZ operation(std::string id, LocalStatus status, zarvo::Direction direction,
                                   std::string from, std::string recipient,
                                   std::string amount = "15000") {
    zarvo::OperationZ out{std::move(id),
                          status,
                          direction,
                          std::move(from),
                          std::move(recipient),
                          std::move(amount),
                          "2026-01-15T12:00:00Z",
                          "2026-01-15T12:00:01Z",
                          std::nullopt,
                          std::nullopt};
    if (status == LocalStatus::Confirmed) out.transaction_hash = "0x" + std::string(64, 'c');
    return out;
}

/// What the backend assembles for one transfer: a single input coin of the sender's worth
/// `input` base units, paying `amount` to the recipient and the change back to the sender.
struct Assembly {
    std::string operation_id;
    Address sender{};
    Address recipient{};
    std::string amount;
    std::string input;
    std::uint64_t expires_at = 0;
    /// Sign-off on a digest other than the coins' (the backend lying about what is signed).
    bool wrong_digest = false;
};

/// The EIP-712 digest of the transfer of `coins` (inputs, then outputs) under the token's
/// "noto" domain, as the backend computes it; each coin is {salt, owner, amount}.
inline base::Hash32 transfer_digest(const Value& inputs, const Value& outputs,
                                    const Address& token) {
    namespace eip712 = zarvo_local_signer::eip712;
    const auto coins_hash = [](const Value& coins) {
        const base::Hash32 coin_type =
            eip712::type_hash("Coin(bytes32 salt,address owner,uint256 amount)");
        base::Keccak256 array;
        for (const Value& coin : coins) {
            std::array<std::uint8_t, 32> salt{};
            Address owner{};
            EXPECT_TRUE(base::from_hex_into(coin["salt"].get<std::string>().substr(2), salt));
            EXPECT_TRUE(base::from_hex_into(coin["owner"].get<std::string>().substr(2), owner));
            const auto amount = base::U256::from_decimal(coin["amount"].get<std::string>());
            EXPECT_TRUE(amount);
            array.update(eip712::StructHash(coin_type)
                             .word(salt)
                             .address(owner)
                             .uint(amount.value_or(base::U256{}))
                             .finalize());
        }
        return array.finalize();
    };
    const base::Hash32 transfer_type = eip712::type_hash(
        "Transfer(Coin[] inputs,Coin[] outputs)Coin(bytes32 salt,address owner,uint256 amount)");
    const base::Hash32 domain = eip712::domain_separator(
        base::keccak256("noto"), base::keccak256("0.0.1"), base::U256::from_u64(263031), token);
    return eip712::signing_hash(domain, eip712::StructHash(transfer_type)
                                            .word(coins_hash(inputs))
                                            .word(coins_hash(outputs))
                                            .finalize());
}

/// The draft reply carrying the assembled challenge for the private token's contract.
inline std::string draft_reply(const Assembly& a) {
    const auto coin = [](char salt, const Address& owner, const std::string& amount) {
        return Value{{"salt", "0x" + std::string(64, salt)},
                     {"owner", base::to_hex_prefixed(owner)},
                     {"amount", amount}};
    };
    const auto input = base::U256::from_decimal(a.input);
    const auto amount = base::U256::from_decimal(a.amount);
    const auto change = input && amount ? base::checked_sub(*input, *amount) : std::nullopt;
    EXPECT_TRUE(change) << a.input << " - " << a.amount;
    Value inputs = Value::array({coin('1', a.sender, a.input)});
    Value outputs = Value::array({coin('2', a.recipient, a.amount)});
    if (change && !change->is_zero()) outputs.push_back(coin('3', a.sender, change->to_decimal()));
    const auto token = zarvo_local_signer::restricted::canonical_address(zarvo::TOKEN_CONTRACT);
    base::Hash32 digest = transfer_digest(inputs, outputs, *token);
    if (a.wrong_digest) digest[0] ^= 1;
    return compact(Value{{"challenge",
                          {{"operationId", a.operation_id},
                           {"chainId", 263031},
                           {"token", zarvo::TOKEN_CONTRACT},
                           {"expiresAt", a.expires_at},
                           {"digest", base::to_hex_prefixed(digest)},
                           {"inputs", inputs},
                           {"outputs", outputs}}}});
}

}  // namespace zarvo_wallet_core::backend
