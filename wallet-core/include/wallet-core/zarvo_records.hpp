#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "local-signer/canonical.hpp"
#include "wallet-core/view.hpp"

/// The private-token backend's profile, history and operation records. Readers check the JSON
/// form only (the snapshot checks the values); each takes the object form or the array of values
/// in key order. All functions are pure.
namespace zarvo_wallet_core::zarvo {

/// Seen from the wallet: JSON "outgoing" or "incoming".
enum class Direction : std::uint8_t {
    Outgoing = 0,
    Incoming = 1,
};

/// The reply of GET "/v1/zarvo/profile"; JSON keys protocol, chainId, token, symbol, decimals,
/// address, all required. Read only.
struct ProfileZ {
    std::uint8_t protocol = 0;
    std::uint64_t chain_id = 0;
    /// Read from hexadecimal text (optional "0x" or "0X", either case) or an array of 20 bytes.
    zarvo_local_signer::Address token{};
    std::string symbol;
    std::uint8_t decimals = 0;
    std::string address;

    friend bool operator==(const ProfileZ&, const ProfileZ&) = default;
};

/// One private-token operation; JSON keys operationId, status, direction, from, recipient,
/// amount, createdAt, updatedAt, transactionHash, failureCode (the last two may be missing or
/// null; the array form holds all ten).
struct OperationZ {
    std::string operation_id;
    LocalStatus status = LocalStatus::Saved;
    Direction direction = Direction::Outgoing;
    std::string from;
    std::string recipient;
    std::string amount;
    std::string created_at;
    std::string updated_at;
    std::optional<std::string> transaction_hash;
    std::optional<std::string> failure_code;

    friend bool operator==(const OperationZ&, const OperationZ&) = default;
};

/// The reply of GET "/v1/zarvo/history"; JSON key operations. Read only.
struct HistoryZ {
    std::vector<OperationZ> operations;

    friend bool operator==(const HistoryZ&, const HistoryZ&) = default;
};

/// The JSON name (a static text).
std::string_view name(Direction direction);

/// Exactly "outgoing" or "incoming" as a JSON string. Fails with "invalid Direction".
[[nodiscard]] base::Result<Direction> read_direction(const base::json::Value& v);

/// 20 bytes written as hexadecimal text (an optional "0x" or "0X", digits of either case) or as
/// an array of 20 integers 0..255. Fails with `err`.
[[nodiscard]] base::Result<zarvo_local_signer::Address> read_address_bytes(
    const base::json::Value& v, base::Code err);

/// One operation inside a parsed value. Fails with "invalid OperationZ record" or the message of
/// its status or direction.
[[nodiscard]] base::Result<OperationZ> read_operation(const base::json::Value& v);

/// Whole-body readers: one record with only space, tab, CR and LF around it; the caller bounds
/// the size first. Fail with "invalid JSON" or the record's message ("invalid ProfileZ record",
/// "invalid HistoryZ record", "invalid OperationZ record").
[[nodiscard]] base::Result<ProfileZ> parse_profile(std::string_view body);
[[nodiscard]] base::Result<HistoryZ> parse_history(std::string_view body);
[[nodiscard]] base::Result<OperationZ> parse_operation(std::string_view body);

/// Writers: the name string; the operation's ten keys in order, absent ones as null.
base::json::Value to_json(Direction direction);
base::json::Value to_json(const OperationZ& operation);

}  // namespace zarvo_wallet_core::zarvo
