/*
 * Carries a signed operation through its life in the journal. confirm signs the current draft into
 * a new record and persists it. submission hands out the record's payload once for each in-flight
 * mark. The reported paths fold backend answers into the record's status. m_in_flight is the
 * shared gate: confirm and operation_not_found add to it, submission, reconcile_operation and
 * operation_uncertain take from it, and a failed persist empties it. Each status change is
 * persisted, and confirm, submission, operation_request and the reported paths refuse while
 * m_storage_blocked is set.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "local-signer/canonical.hpp"
#include "local-signer/native.hpp"
#include "local-signer/private_request.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

namespace restricted = zarvo_local_signer::restricted;

constexpr base::Code STORAGE_BLOCKED = "STORAGE_BLOCKED_REOPEN_REQUIRED";
constexpr base::Code DRAFT_NOT_FOUND = "DRAFT_NOT_FOUND";
constexpr base::Code DRAFT_EXPIRED = "DRAFT_EXPIRED";
constexpr base::Code HISTORY_FULL = "HISTORY_FULL";
constexpr base::Code INVALID_GROUP = "INVALID_GROUP";
constexpr base::Code OPERATION_NOT_FOUND = "OPERATION_NOT_FOUND";
constexpr base::Code OPERATION_FINAL = "OPERATION_FINAL";
constexpr base::Code RECONCILE_REQUIRED = "RECONCILE_REQUIRED";
constexpr base::Code WRONG_TICKET = "WRONG_TICKET";
constexpr base::Code FINAL_STATUS_CONFLICT = "FINAL_STATUS_CONFLICT";
constexpr base::Code RECEIPT_ID_MISMATCH = "RECEIPT_ID_MISMATCH";
constexpr base::Code LOOKUP_REQUIRED = "LOOKUP_REQUIRED";

// Maps each remote status to the local status of the same name. The return after the switch
// catches an enum value outside the listed cases and treats it as Unknown.
LocalStatus local_status(wire::RemoteStatus status) {
    switch (status) {
        case wire::RemoteStatus::Queued:
            return LocalStatus::Queued;
        case wire::RemoteStatus::Submitted:
            return LocalStatus::Submitted;
        case wire::RemoteStatus::Unknown:
            return LocalStatus::Unknown;
        case wire::RemoteStatus::Confirmed:
            return LocalStatus::Confirmed;
        case wire::RemoteStatus::Failed:
            return LocalStatus::Failed;
    }
    return LocalStatus::Unknown;
}

bool remote_final(const wire::RemoteOperation& remote) {
    return is_final(local_status(remote.status));
}

/// The journal record of the draft signed with the wallet key at `now_ms` (Unix milliseconds),
/// under a new operation id, in status "saved". Fails with "INVALID_GROUP" for a group transfer
/// without its group, or the signer's message.
base::Result<Record> sign_draft(const zarvo_local_signer::UnlockedSigner& signer,
                                const Draft& draft, std::string operation_id, std::int64_t now_ms) {
    const wire::Prepared& prepared = draft.prepared;
    if (prepared.kind == wire::Kind::Private) {
        if (!draft.group) return std::unexpected(INVALID_GROUP);
        const PrivateInput input = private_input(prepared, *draft.group);
        // Negative clock values are clamped to 0 before whole seconds are taken, so 1 234 999 ms
        // becomes 1234 s.
        const auto now_s = static_cast<std::uint64_t>(std::max<std::int64_t>(now_ms, 0) / 1000);
        auto request = signer.sign_private(input.profile, input.intent, now_s);
        if (!request) return std::unexpected(request.error());
        // A group transfer's record carries no hash; its body holds the operation id, the group id
        // and the signed request.
        return Record{
            draft.view,
            prepared,
            draft.group,
            wire::PrivateBody{std::move(operation_id), draft.group->id, std::move(*request)},
            std::nullopt,
            LocalStatus::Saved,
            std::nullopt};
    }
    // A native transfer's body holds the raw signed transaction, and the record keeps the signer's
    // hash next to it.
    auto signed_tx = signer.sign_native(prepared.recipient, prepared.amount, prepared.nonce);
    if (!signed_tx) return std::unexpected(signed_tx.error());
    return Record{draft.view,
                  prepared,
                  draft.group,
                  wire::NativeBody{std::move(operation_id), std::move(signed_tx->raw)},
                  std::move(signed_tx->hash),
                  LocalStatus::Saved,
                  std::nullopt};
}

/// Whether a report newer than the stored, non-final one repeats every receipt id already known.
bool keeps_receipt_ids(const wire::RemoteOperation& stored, const wire::RemoteOperation& report) {
    // Each id the stored report already has must be repeated exactly, and an id it lacks may be
    // filled in. For example, a stored hash that is absent accepts any reported hash, but a stored
    // hash that is present rejects a report that has none.
    return (!stored.paladin_transaction_id ||
            report.paladin_transaction_id == stored.paladin_transaction_id) &&
           (!stored.transaction_hash || report.transaction_hash == stored.transaction_hash);
}

}  // namespace

// Linear search that returns the first match. The pointer aims into m_records, so it is
// invalidated by any later push_back that reallocates.
Record* WalletCore::find_operation(std::string_view operation_id) {
    const auto found = std::ranges::find_if(
        m_records, [&](const Record& record) { return record.operation_id() == operation_id; });
    return found == m_records.end() ? nullptr : &*found;
}

base::Result<OperationView> WalletCore::confirm(std::string_view draft_id) {
    if (auto ok = require_auth(); !ok) return std::unexpected(ok.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    // A draft id that is already in a record returns that record's view without signing again.
    // This check comes before the draft checks, so a repeated confirm still succeeds after m_draft
    // has been reset.
    const auto confirmed = std::ranges::find_if(
        m_records, [&](const Record& record) { return record.draft.draft_id == draft_id; });
    if (confirmed != m_records.end()) return confirmed->view();
    if (!m_draft || m_draft->view.draft_id != draft_id) return std::unexpected(DRAFT_NOT_FOUND);
    const std::int64_t now = m_clock->wall_ms();
    // A draft becomes stale when the generation or profile version moved on after it was made, or
    // when its expiry has been reached. An expires_at of 5000 with now at 5000 already counts as
    // expired.
    if (m_draft->generation != m_generation || m_draft->profile_version != m_profile_version ||
        m_draft->view.expires_at <= now) {
        return std::unexpected(DRAFT_EXPIRED);
    }
    const wire::Prepared& prepared = m_draft->prepared;
    // Checked again because the journal may have gained a record for this stream since
    // finalize_draft.
    if (auto ok = ensure_stream_free(m_records, prepared.kind, prepared.group_id); !ok) {
        return std::unexpected(ok.error());
    }
    if (m_records.size() >= MAX_JOURNAL_RECORDS) return std::unexpected(HISTORY_FULL);
    auto operation_id = id();
    if (!operation_id) return std::unexpected(operation_id.error());
    auto record = sign_draft(*m_signer, *m_draft, std::move(*operation_id), now);
    if (!record) return std::unexpected(record.error());

    // The record is added and the draft dropped before the write. A failed persist therefore
    // leaves the record in memory, blocks storage and never marks the record in flight.
    m_records.push_back(std::move(*record));
    m_draft.reset();
    // The signed payload leaves the core only once it is on disk.
    if (auto ok = persist(); !ok) return std::unexpected(ok.error());
    m_in_flight.insert(m_records.back().operation_id());
    return m_records.back().view();
}

base::Result<SubmitRequest> WalletCore::submission(std::string_view operation_id) {
    if (auto ok = require_auth(); !ok) return std::unexpected(ok.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    const Record* record = find_operation(operation_id);
    if (record == nullptr) return std::unexpected(OPERATION_NOT_FOUND);
    if (is_final(record->status)) return std::unexpected(OPERATION_FINAL);
    std::string id_text(operation_id);
    // Taking the mark consumes it. A second call for the same id answers RECONCILE_REQUIRED until
    // confirm or operation_not_found marks it again.
    if (m_in_flight.erase(id_text) == 0) return std::unexpected(RECONCILE_REQUIRED);
    // The false flag makes this ticket a non-lookup one, which operation_not_found refuses.
    return SubmitRequest{request(Purpose::Operation{false, std::move(id_text)}),
                         record->submission};
}

// Issues a lookup ticket. Finality and the in-flight mark are not checked here.
base::Result<AuthRequest> WalletCore::operation_request(std::string_view operation_id) {
    if (auto ok = require_auth(); !ok) return std::unexpected(ok.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    if (find_operation(operation_id) == nullptr) return std::unexpected(OPERATION_NOT_FOUND);
    return request(Purpose::Operation{true, std::string(operation_id)});
}

// Shared first step of the reported paths: a valid ticket, storage not blocked, an Operation
// purpose and a known record, returned as a pointer into m_records.
base::Result<Record*> WalletCore::reported_operation(const AuthRequest& request) {
    if (auto ok = check_ticket(request.ticket); !ok) return std::unexpected(ok.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    const auto* purpose = request.ticket.purpose.as<Purpose::Operation>();
    if (purpose == nullptr) return std::unexpected(WRONG_TICKET);
    Record* record = find_operation(purpose->operation_id);
    if (record == nullptr) return std::unexpected(OPERATION_NOT_FOUND);
    return record;
}

base::Result<OperationView> WalletCore::reconcile_operation(const AuthRequest& request,
                                                            std::span<const std::uint8_t> body) {
    const auto found = reported_operation(request);
    if (!found) return std::unexpected(found.error());
    Record& record = **found;
    auto report = parse(body, wire::parse_remote_operation);
    if (!report) return std::unexpected(report.error());
    if (auto ok = validate_remote(*report, record); !ok) return std::unexpected(ok.error());

    // A record's first report is accepted without any ordering check.
    if (record.remote) {
        const wire::RemoteOperation& stored = *record.remote;
        if (remote_final(stored)) {
            // A final status never changes; repeating it or lagging behind it is harmless.
            if (!remote_final(*report) || report->status == stored.status) return record.view();
            return std::unexpected(FINAL_STATUS_CONFLICT);
        }
        // Only reports that are strictly older are ignored; one with an equal timestamp replaces
        // the stored report.
        const auto stored_at = restricted::timestamp_ms(stored.updated_at);
        if (!stored_at) return std::unexpected(stored_at.error());
        const auto reported_at = restricted::timestamp_ms(report->updated_at);
        if (!reported_at) return std::unexpected(reported_at.error());
        if (*reported_at < *stored_at) return record.view();
        if (!keeps_receipt_ids(stored, *report)) return std::unexpected(RECEIPT_ID_MISMATCH);
    }

    // Every accepted report clears the in-flight mark, so the payload cannot be handed out again
    // from here.
    m_in_flight.erase(record.operation_id());
    record.status = local_status(report->status);
    record.remote = std::move(*report);
    // If the write fails, memory already holds the new status and storage is blocked.
    if (auto ok = persist(); !ok) return std::unexpected(ok.error());
    return record.view();
}

base::Status WalletCore::operation_not_found(const AuthRequest& request) {
    const auto found = reported_operation(request);
    if (!found) return std::unexpected(found.error());
    // A submission the backend does not know may still be on its way; only a lookup tells.
    if (!request.ticket.purpose.as<Purpose::Operation>()->lookup) {
        return std::unexpected(LOOKUP_REQUIRED);
    }
    Record& record = **found;
    // A final record is left untouched and the call still succeeds.
    if (is_final(record.status)) return {};
    record.status = LocalStatus::Unknown;
    if (auto ok = persist(); !ok) return ok;
    // Marked Unknown and back in flight, so submission may hand out the same signed payload once
    // more. The mark is added only after the write succeeds.
    m_in_flight.insert(record.operation_id());
    return {};
}

base::Status WalletCore::operation_uncertain(const AuthRequest& request) {
    const auto found = reported_operation(request);
    if (!found) return std::unexpected(found.error());
    Record& record = **found;
    if (is_final(record.status)) return {};
    // Unlike operation_not_found, this leaves the record out of flight, so it cannot be submitted
    // again until a lookup reports it missing.
    m_in_flight.erase(record.operation_id());
    record.status = LocalStatus::Unknown;
    return persist();
}

bool WalletCore::has_pending_operations() const {
    // Consults legacy_pending() and m_zarvo only; the records of m_records are not read here.
    return legacy_pending() || !m_zarvo.pending.empty() ||
           std::ranges::any_of(m_zarvo.operations, [](const zarvo::OperationZ& operation) {
               return !is_final(operation.status);
           });
}

}  // namespace zarvo_wallet_core
