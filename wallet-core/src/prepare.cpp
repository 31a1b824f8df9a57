/*
 * Builds a transfer draft in two steps around a backend round trip. begin_prepare checks the typed
 * input against the profile and the journal, stores a PendingPrepare and returns the body to send.
 * finalize_draft checks the backend's prepared answer against that pending body and turns it into
 * m_draft with an expiry. begin_prepare drops any existing draft and finalize_draft consumes the
 * pending prepare, so a draft always stems from the latest prepare. ensure_stream_free, which
 * confirm also calls, allows one unfinished operation for each kind and group.
 */
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "local-signer/canonical.hpp"
#include "wallet-core/recipient.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

namespace restricted = zarvo_local_signer::restricted;

constexpr base::Code STORAGE_BLOCKED = "STORAGE_BLOCKED_REOPEN_REQUIRED";
constexpr base::Code PROFILE_REQUIRED = "PROFILE_REQUIRED";
constexpr base::Code INVALID_GROUP = "INVALID_GROUP";
constexpr base::Code GROUP_FORBIDDEN = "GROUP_FORBIDDEN";
constexpr base::Code RECIPIENT_FORBIDDEN = "RECIPIENT_FORBIDDEN";
constexpr base::Code HISTORY_FULL = "HISTORY_FULL";
constexpr base::Code STALE_TICKET = "STALE_TICKET";
constexpr base::Code WRONG_TICKET = "WRONG_TICKET";
constexpr base::Code INVALID_DEADLINE = "INVALID_DEADLINE";
constexpr base::Code DRAFT_NOT_FOUND = "DRAFT_NOT_FOUND";

/// A draft is confirmable for at most this long after the backend's answer arrived.
constexpr std::int64_t DRAFT_LIFE_MS = 60'000;
/// A group transfer's deadline lies at most this far after now.
constexpr std::int64_t DEADLINE_WINDOW_S = 600;

/// The profile group a transfer of `input` draws on: none for a native transfer, the profile's
/// group of that id for a group transfer.
base::Result<const wire::Group*> transfer_group(const wire::TransferInput& input,
                                                const wire::Profile& profile) {
    // A native transfer must name no group, and a group transfer must name a group the profile
    // lists. The returned pointer aims into profile.groups.
    if (input.kind == wire::Kind::Native) {
        if (input.group_id) return std::unexpected(INVALID_GROUP);
        return nullptr;
    }
    if (!input.group_id) return std::unexpected(INVALID_GROUP);
    const auto group = std::ranges::find(profile.groups, *input.group_id, &wire::Group::id);
    if (group == profile.groups.end()) return std::unexpected(GROUP_FORBIDDEN);
    return &*group;
}

// On overflow, the result clamps toward the sign of b. For example, INT64_MAX minus 10 plus 60 000
// yields INT64_MAX.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_add_overflow(a, b, &out)) return out;
    return b < 0 ? std::numeric_limits<std::int64_t>::min()
                 : std::numeric_limits<std::int64_t>::max();
}

/// When a draft made now of `prepared` stops being confirmable: 60 s from now, or earlier at the
/// deadline of a group transfer, which must lie within the next 600 s.
base::Result<std::int64_t> draft_expiry(const wire::Prepared& prepared, std::int64_t now_ms) {
    const std::int64_t expiry = saturating_add(now_ms, DRAFT_LIFE_MS);
    if (!prepared.deadline) return expiry;
    // The deadline is canonical integer text in Unix seconds and must fit in int64.
    const auto value = restricted::canonical_integer(*prepared.deadline);
    if (!value) return std::unexpected(value.error());
    const auto deadline = value->to_u64();
    if (!deadline ||
        *deadline > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(INVALID_DEADLINE);
    }
    const std::int64_t deadline_s = static_cast<std::int64_t>(*deadline);
    // Seconds are truncated, so a now_ms of 1 000 999 gives a now_s of 1000, which accepts
    // deadlines from 1001 through 1600.
    const std::int64_t now_s = now_ms / 1000;
    if (deadline_s <= now_s || deadline_s > now_s + DEADLINE_WINDOW_S) {
        return std::unexpected(INVALID_DEADLINE);
    }
    // A deadline past the largest millisecond time cannot come before the saturated expiry.
    if (deadline_s > std::numeric_limits<std::int64_t>::max() / 1000) return expiry;
    // For example, a now_ms of 1 000 000 gives an expiry of 1 060 000; a deadline of 1030 s then
    // makes it 1 030 000.
    return std::min(expiry, deadline_s * 1000);
}

}  // namespace

// A stream is taken by any non-final record of the same kind and group id. For native transfers
// both group ids are empty, so every unfinished native record blocks a new native one.
base::Status WalletCore::ensure_stream_free(std::span<const Record> records, wire::Kind kind,
                                            const std::optional<std::string>& group_id) {
    const bool taken = std::ranges::any_of(records, [&](const Record& record) {
        return !is_final(record.status) && record.prepared.kind == kind &&
               record.prepared.group_id == group_id;
    });
    if (taken) return std::unexpected(base::Code{"OPERATION_PENDING"});
    return {};
}

base::Result<PrepareRequest> WalletCore::begin_prepare(const wire::TransferInput& input) {
    if (auto ok = require_auth(); !ok) return std::unexpected(ok.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    auto amount = parse_amount_scaled(input.amount, ASSET_DECIMALS);
    if (!amount) return std::unexpected(amount.error());
    auto typed = read_typed_recipient(input.recipient);
    if (!typed) return std::unexpected(typed.error());
    // A reference into typed; it is moved into the body further down.
    std::string& recipient = typed->text;
    if (!m_profile) return std::unexpected(PROFILE_REQUIRED);
    const auto group = transfer_group(input, *m_profile);
    if (!group) return std::unexpected(group.error());

    // A group transfer is checked against the group's own recipients and may not go to the group's
    // forwarder. A native transfer is checked against the profile's recipients.
    const auto& allowed = *group ? (*group)->recipients : m_profile->recipients;
    if (!legacy_recipient_allowed(allowed, recipient) ||
        (*group && (*group)->forwarder == recipient)) {
        return std::unexpected(RECIPIENT_FORBIDDEN);
    }
    if (auto ok = ensure_stream_free(m_records, input.kind, input.group_id); !ok) {
        return std::unexpected(ok.error());
    }
    // The journal cap is checked here as well, so a prepare does not start when confirm would
    // refuse it for a full journal.
    if (m_records.size() >= MAX_JOURNAL_RECORDS) return std::unexpected(HISTORY_FULL);
    auto prepare_id = id();
    if (!prepare_id) return std::unexpected(prepare_id.error());

    wire::PrepareBody body{input.kind, input.group_id, std::move(recipient),
                           std::move(amount->base_units)};
    // Starting a new prepare discards any draft and replaces any earlier pending prepare. The
    // pending entry keeps its own copies of the body and the group.
    m_draft.reset();
    m_pending_prepare = PendingPrepare{*prepare_id, body, std::move(amount->normalized),
                                       *group ? std::optional<wire::Group>(**group) : std::nullopt};
    // The ticket carries the profile version and the prepare id, which finalize_draft compares
    // against the current state.
    return PrepareRequest{request(Purpose::Prepare{m_profile_version, std::move(*prepare_id)}),
                          std::move(body)};
}

base::Result<DraftView> WalletCore::finalize_draft(const AuthRequest& request,
                                                   std::span<const std::uint8_t> body) {
    if (auto ok = check_ticket(request.ticket); !ok) return std::unexpected(ok.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    const auto* purpose = request.ticket.purpose.as<Purpose::Prepare>();
    if (purpose == nullptr) return std::unexpected(WRONG_TICKET);
    // An answer is stale when the profile changed after the request, when no prepare is pending,
    // or when a newer begin_prepare replaced the id.
    if (purpose->profile_version != m_profile_version || !m_pending_prepare ||
        m_pending_prepare->id != purpose->prepare_id) {
        return std::unexpected(STALE_TICKET);
    }
    auto prepared = parse(body, wire::parse_prepared);
    if (!prepared) return std::unexpected(prepared.error());
    const PendingPrepare& pending = *m_pending_prepare;
    const wire::Group* group = pending.group ? &*pending.group : nullptr;
    if (auto ok = validate_prepared(*prepared, pending.body, group, request.ticket.address); !ok) {
        return std::unexpected(ok.error());
    }
    // The stream is checked again because records may have changed during the round trip.
    if (auto ok = ensure_stream_free(m_records, prepared->kind, prepared->group_id); !ok) {
        return std::unexpected(ok.error());
    }
    // The expiry counts from when the answer arrives, not from when the request was made.
    const auto expiry = draft_expiry(*prepared, m_clock->wall_ms());
    if (!expiry) return std::unexpected(expiry.error());

    const bool native = prepared->kind == wire::Kind::Native;
    // The prepare id serves as the draft id, and the amount the user typed (normalized) sits in
    // the view next to the prepared amount.
    DraftView view{pending.id,
                   prepared->kind,
                   prepared->group_id,
                   group ? std::optional(group->name) : std::nullopt,
                   std::string(native ? NATIVE_SYMBOL : GROUP_SYMBOL),
                   prepared->recipient,
                   pending.amount,
                   prepared->amount,
                   *expiry};
    // The draft records the generation and profile version so that confirm can spot a change. Its
    // group is moved out of the pending entry, which is reset right after.
    m_draft = Draft{view, std::move(*prepared), std::move(m_pending_prepare->group), m_generation,
                    m_profile_version};
    m_pending_prepare.reset();
    return view;
}

// A draft is matched before a pending prepare. Cancelling ignores m_storage_blocked.
base::Status WalletCore::cancel_draft(std::string_view draft_id) {
    if (auto ok = require_auth(); !ok) return ok;
    if (m_draft && m_draft->view.draft_id == draft_id) {
        m_draft.reset();
    } else if (m_pending_prepare && m_pending_prepare->id == draft_id) {
        m_pending_prepare.reset();
    } else {
        return std::unexpected(DRAFT_NOT_FOUND);
    }
    return {};
}

}  // namespace zarvo_wallet_core
