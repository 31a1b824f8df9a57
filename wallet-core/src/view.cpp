/*
 * Converts the wallet's locally held views between C++ records and JSON: local transfer statuses,
 * saved drafts and the combined operation view. Reading goes through RecordReader with a
 * per-record field table and error code. Writing builds objects under the same key names. One
 * status name table serves both directions.
 */
#include "wallet-core/view.hpp"

#include <array>

#include "record_io.hpp"

namespace zarvo_wallet_core {

namespace {

using base::json::Field;
using base::json::Value;
using record_io::optional_value;

constexpr base::Code INVALID_LOCAL_STATUS = "invalid LocalStatus";
constexpr base::Code INVALID_DRAFT_VIEW = "invalid DraftView record";

// In enumerator order.
constexpr std::array<std::string_view, 6> LOCAL_STATUS_NAMES = {"saved",   "queued",    "submitted",
                                                                "unknown", "confirmed", "failed"};

// Entries flagged true line up with the optional_text calls at positions 2 and 3 in
// read_draft_view.
constexpr Field DRAFT_VIEW_FIELDS[] = {
    {"draftId"},   {"kind"},   {"groupId", true},   {"groupName", true}, {"asset"},
    {"recipient"}, {"amount"}, {"amountBaseUnits"}, {"expiresAt"}};

}  // namespace

std::string_view name(LocalStatus status) {
    // at throws std::out_of_range for a value outside the six listed names, rather than reading
    // past the table.
    return LOCAL_STATUS_NAMES.at(static_cast<std::size_t>(status));
}

base::Result<LocalStatus> read_local_status(const Value& v) {
    return record_io::enumeration<LocalStatus>(
        v, LOCAL_STATUS_NAMES, record_io::EnumForm::NameOrUnitObject, INVALID_LOCAL_STATUS);
}

base::Result<DraftView> read_draft_view(const Value& v) {
    record_io::RecordReader r(v, DRAFT_VIEW_FIELDS, INVALID_DRAFT_VIEW);
    // Each accessor's index is the key's position in DRAFT_VIEW_FIELDS; expiresAt is read as a
    // signed integer while both amounts stay text.
    return r.finish(DraftView{r.text(0), r.field(1, wire::read_kind), r.optional_text(2),
                              r.optional_text(3), r.text(4), r.text(5), r.text(6), r.text(7),
                              r.signed_integer(8)});
}

Value to_json(LocalStatus status) {
    return name(status);
}

Value to_json(const DraftView& draft) {
    return Value{{"draftId", draft.draft_id},
                 {"kind", wire::to_json(draft.kind)},
                 {"groupId", optional_value(draft.group_id)},
                 {"groupName", optional_value(draft.group_name)},
                 {"asset", draft.asset},
                 {"recipient", draft.recipient},
                 {"amount", draft.amount},
                 {"amountBaseUnits", draft.amount_base_units},
                 {"expiresAt", draft.expires_at}};
}

Value to_json(const OperationView& view) {
    // The nested transfer and status use their own to_json overloads; the three result fields may
    // be absent and go through optional_value.
    return Value{{"operationId", view.operation_id},
                 {"transfer", to_json(view.transfer)},
                 {"status", to_json(view.status)},
                 {"transactionHash", optional_value(view.transaction_hash)},
                 {"paladinTransactionId", optional_value(view.paladin_transaction_id)},
                 {"failureCode", optional_value(view.failure_code)}};
}

}  // namespace zarvo_wallet_core
