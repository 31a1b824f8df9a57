#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"
#include "wallet-core/wire_enums.hpp"

namespace zarvo_wallet_core {

/// The life-cycle status of a journal record or a private-token operation. The numbering
/// matters: the two final statuses are 4 and 5.
enum class LocalStatus : std::uint8_t {
    Saved = 0,
    Queued = 1,
    Submitted = 2,
    Unknown = 3,
    Confirmed = 4,
    Failed = 5,
};

/// True exactly for Confirmed and Failed; every final-or-open test of the core uses this one.
constexpr bool is_final(LocalStatus status) {
    return (static_cast<std::uint8_t>(status) & 6) == 4;
}

/// One prepared transfer as the user confirms it; JSON keys draftId, kind, groupId, groupName,
/// asset, recipient, amount, amountBaseUnits, expiresAt.
struct DraftView {
    std::string draft_id;
    wire::Kind kind = wire::Kind::Native;
    /// Present for group transfers only.
    std::optional<std::string> group_id;
    std::optional<std::string> group_name;
    std::string asset;
    std::string recipient;
    /// Display units, normalised decimal text.
    std::string amount;
    std::string amount_base_units;
    /// Unix milliseconds after which the draft cannot be confirmed.
    std::int64_t expires_at = 0;

    friend bool operator==(const DraftView&, const DraftView&) = default;
};

/// One journal record as the user sees it; JSON keys operationId, transfer, status,
/// transactionHash, paladinTransactionId, failureCode. Written only, never read.
struct OperationView {
    std::string operation_id;
    DraftView transfer;
    LocalStatus status = LocalStatus::Saved;
    std::optional<std::string> transaction_hash;
    std::optional<std::string> paladin_transaction_id;
    std::optional<std::string> failure_code;

    friend bool operator==(const OperationView&, const OperationView&) = default;
};

/// The lower-case JSON name (a static text).
std::string_view name(LocalStatus status);

/// One of the six names as a JSON string, or an object whose only key is the name and whose
/// value is null. Fails with "invalid LocalStatus".
[[nodiscard]] base::Result<LocalStatus> read_local_status(const base::json::Value& v);

/// The object form with exactly the nine keys, or an array of nine values; groupId and groupName
/// may be missing or null; expiresAt a JSON integer fitting 64 signed bits. Fails with
/// "invalid DraftView record" (or "invalid Kind").
[[nodiscard]] base::Result<DraftView> read_draft_view(const base::json::Value& v);

/// Writers: compact forms in field order, absent optionals as null.
base::json::Value to_json(LocalStatus status);
base::json::Value to_json(const DraftView& draft);
base::json::Value to_json(const OperationView& view);

}  // namespace zarvo_wallet_core
