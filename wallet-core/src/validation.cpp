/*
 * Checks the data the wallet reads from its backend and its journal: amounts, recipient lists,
 * groups, prepared transfers, backend operation reports and whole record lists. validate_records
 * runs validate_record on every record side by side. Each record rebuilds its prepare request from
 * the draft, reruns validate_prepared, checks its group, re-verifies its signed submission and
 * matches any backend report. The outcomes are then taken in file order together with checks that
 * span records: unique ids and at most one unfinished record per stream. Text limits use bounded,
 * which counts Unicode scalars and refuses control characters and invalid UTF-8.
 */
#include "wallet-core/validation.hpp"

#include <algorithm>
#include <array>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/random.hpp"
#include "base/u256.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/native.hpp"
#include "local-signer/private_transfer.hpp"
#include "parallel.hpp"

namespace zarvo_wallet_core {
namespace {

namespace restricted = zarvo_local_signer::restricted;

constexpr base::Code PROFILE_LIMIT = "PROFILE_LIMIT";
constexpr base::Code INVALID_RECIPIENTS = "INVALID_RECIPIENTS";
constexpr base::Code INVALID_GROUP = "INVALID_GROUP";
constexpr base::Code INVALID_AMOUNT = "INVALID_AMOUNT";
constexpr base::Code PREPARE_MISMATCH = "PREPARE_MISMATCH";
constexpr base::Code INVALID_DEADLINE = "INVALID_DEADLINE";
constexpr base::Code OPERATION_MISMATCH = "OPERATION_MISMATCH";
constexpr base::Code HASH_MISMATCH = "HASH_MISMATCH";
constexpr base::Code MISSING_RECEIPT_ID = "MISSING_RECEIPT_ID";
constexpr base::Code INVALID_TIMESTAMP = "INVALID_TIMESTAMP";
constexpr base::Code JOURNAL_CORRUPT = "JOURNAL_CORRUPT";
constexpr base::Code JOURNAL_MISMATCH = "JOURNAL_MISMATCH";
constexpr base::Code STREAM_CONFLICT = "JOURNAL_STREAM_CONFLICT";

// Longer inputs are refused before any digit work, which bounds the cost of parsing.
constexpr std::size_t MAX_AMOUNT_BYTES = 100;
/// A private deadline is a uint48.
constexpr base::U256 DEADLINE_LIMIT = base::U256::from_u64(std::uint64_t{1} << 48);

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, is_digit);
}

bool is_control(char32_t c) {
    // C0 controls, DEL and the C1 range count as control characters.
    return c <= 0x1f || (c >= 0x7f && c <= 0x9f);
}

/// The next scalar value of UTF-8 text at `pos`, advancing `pos`; nullopt on an invalid
/// sequence (overlong forms, surrogates and values past U+10FFFF included).
std::optional<char32_t> next_scalar(std::string_view text, std::size_t& pos) {
    // The lead byte fixes both the sequence length and the smallest value allowed for that length;
    // for example, 0xC3 starts a two-byte form holding at least 0x80.
    const auto lead = static_cast<unsigned char>(text[pos]);
    std::size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2, value = lead & 0x1f, least = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, value = lead & 0x0f, least = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, value = lead & 0x07, least = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut off by the end of the text is invalid; pos stays unchanged on every failure.
    if (text.size() - pos < length) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[pos + i]);
        if ((next & 0xc0) != 0x80) return std::nullopt;
        value = (value << 6) | (next & 0x3f);
    }
    // Overlong forms fail the least test: 0xC0 0x80 yields 0, which is below 0x80.
    if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff)) {
        return std::nullopt;
    }
    pos += length;
    return value;
}

base::Status fail(base::Code code) {
    return std::unexpected(code);
}

/// The canonical-form check's message, or success.
template <class Check>
base::Status check(Check&& result) {
    if (!result) return fail(result.error());
    return {};
}

/// Whether a record's local status may stand beside the backend's status: the same one, or
/// "unknown" while the backend has not finished.
bool status_agrees(LocalStatus local, wire::RemoteStatus remote) {
    switch (remote) {
        case wire::RemoteStatus::Queued:
            return local == LocalStatus::Queued || local == LocalStatus::Unknown;
        case wire::RemoteStatus::Submitted:
            return local == LocalStatus::Submitted || local == LocalStatus::Unknown;
        case wire::RemoteStatus::Unknown:
            return local == LocalStatus::Unknown;
        case wire::RemoteStatus::Confirmed:
            return local == LocalStatus::Confirmed;
        case wire::RemoteStatus::Failed:
            return local == LocalStatus::Failed;
    }
    // Reached only for a value outside the enumerators, which agrees with no local status.
    return false;
}

/// The submission re-verified against the record's prepared transfer: its form must fit the kind
/// ("JOURNAL_MISMATCH"), then its signature must be the wallet's over exactly that transfer.
base::Status verify_submission(const Record& record, std::string_view wallet) {
    const wire::Prepared& prepared = record.prepared;
    if (const auto* native = std::get_if<wire::NativeBody>(&record.submission)) {
        // A native submission needs an expected hash to verify its raw transaction against.
        if (prepared.kind != wire::Kind::Native || !record.expected_hash) {
            return fail(JOURNAL_MISMATCH);
        }
        return restricted::verify_native({native->raw_transaction, *record.expected_hash}, wallet,
                                         prepared.recipient, prepared.amount, prepared.nonce);
    }
    const auto& body = std::get<wire::PrivateBody>(record.submission);
    // A private submission must match the prepared group id, must have no expected hash, and must
    // carry the group needed to rebuild the signed profile and intent.
    if (prepared.kind != wire::Kind::Private || prepared.group_id != body.group_id ||
        record.expected_hash || !record.group) {
        return fail(JOURNAL_MISMATCH);
    }
    const PrivateInput input = private_input(prepared, *record.group);
    return restricted::verify_private(body.request, input.profile, input.intent, wallet);
}

/// The record's stream: its kind and, for a private transfer, its group.
std::string stream_of(const wire::Prepared& prepared) {
    // Native records have no group id, so they all share one stream: the kind's name followed by
    // ':'.
    return std::string(wire::name(prepared.kind)) + ':' + prepared.group_id.value_or("");
}

base::Status validate_record(const Record& record, std::string_view wallet) {
    const DraftView& view = record.draft;
    // The prepare request is rebuilt from the stored draft, so the prepared transfer is checked
    // against what was drafted.
    const wire::PrepareBody body{view.kind, view.group_id, view.recipient, view.amount_base_units};
    const wire::Group* group = record.group ? &*record.group : nullptr;
    if (auto ok = validate_prepared(record.prepared, body, group, wallet); !ok) return ok;

    // The draft's display amount must scale to exactly the prepared base units and already be in
    // normal form; '1.50' fails because it normalizes to '1.5'.
    const auto amount = parse_amount_scaled(view.amount, ASSET_DECIMALS);
    if (!amount) return fail(amount.error());
    const std::string_view asset = view.kind == wire::Kind::Native ? NATIVE_SYMBOL : GROUP_SYMBOL;
    // A draft names a group exactly when the record carries one, and then by that group's name.
    const bool group_agrees =
        record.group ? view.group_name == record.group->name : !view.group_name;
    if (amount->base_units != record.prepared.amount || amount->normalized != view.amount ||
        view.asset != asset || !group_agrees) {
        return fail(JOURNAL_MISMATCH);
    }
    if (record.group) {
        if (auto ok = validate_group(*record.group); !ok) return ok;
    }
    if (auto ok = verify_submission(record, wallet); !ok) return ok;

    // Without a backend report, the record must still be saved or unknown.
    if (!record.remote) {
        if (record.status != LocalStatus::Saved && record.status != LocalStatus::Unknown) {
            return fail(JOURNAL_MISMATCH);
        }
        return {};
    }
    if (auto ok = validate_remote(*record.remote, record); !ok) return ok;
    if (!status_agrees(record.status, record.remote->status)) return fail(JOURNAL_MISMATCH);
    return {};
}

}  // namespace

bool bounded(std::string_view text, std::size_t limit) {
    std::size_t count = 0;
    // pos advances by one whole scalar per step, so count counts scalars, not bytes: 'é' is two
    // bytes but adds one toward limit.
    for (std::size_t pos = 0; pos < text.size();) {
        const auto scalar = next_scalar(text, pos);
        // The count rises only after the scalar passes the other tests, and the text fails as soon
        // as the count passes limit.
        if (!scalar || is_control(*scalar) || ++count > limit) return false;
    }
    return true;
}

base::Status recipients(std::span<const wire::Recipient> list) {
    // The size is checked before any entry, so an oversized list fails as a limit without further
    // work.
    if (list.size() > MAX_RECIPIENTS) return fail(PROFILE_LIMIT);
    // The set views the entries' own strings, so it relies on list staying alive while it is used.
    std::unordered_set<std::string_view> seen;
    seen.reserve(list.size());
    for (const wire::Recipient& entry : list) {
        // Entries are checked in order, and the first bad address, label or repeated address ends
        // the check.
        if (auto ok = check(restricted::canonical_address(entry.address)); !ok) return ok;
        if (!bounded(entry.label, TEXT_BOUND) || !seen.insert(entry.address).second) {
            return fail(INVALID_RECIPIENTS);
        }
    }
    return {};
}

base::Status validate_group(const wire::Group& group) {
    if (auto ok = check(restricted::canonical_group(group.id)); !ok) return ok;
    // All three contract addresses must be canonical before they are compared below.
    for (const std::string& address : {group.forwarder, group.token, group.store}) {
        if (auto ok = check(restricted::canonical_address(address)); !ok) return ok;
    }
    // Forwarder and token must differ, and the decimals, symbol and name must fit the one group
    // asset the wallet handles.
    if (group.forwarder == group.token || group.decimals != ASSET_DECIMALS ||
        group.symbol != GROUP_SYMBOL || !bounded(group.name, TEXT_BOUND)) {
        return fail(INVALID_GROUP);
    }
    // A group without a recipient list passes here; an empty list also passes both checks below.
    if (!group.recipients) return {};
    if (auto ok = recipients(*group.recipients); !ok) return ok;
    const bool names_forwarder = std::ranges::any_of(
        *group.recipients,
        [&](const wire::Recipient& entry) { return entry.address == group.forwarder; });
    if (names_forwarder) return fail(INVALID_RECIPIENTS);
    return {};
}

// Turns decimal text into base-unit digits and a normalized form: '007.50' with 2 decimals gives
// digits '750' and normalized '7.5'.
base::Result<ScaledAmount> parse_amount_scaled(std::string_view text, std::uint8_t decimals) {
    // Signs, spaces and exponents also fail, since only digits and a single point pass the checks
    // below.
    if (text.empty() || text.size() > MAX_AMOUNT_BYTES) return std::unexpected(INVALID_AMOUNT);
    const std::size_t point = text.find('.');
    std::string_view whole = text.substr(0, point);
    const bool has_fraction = point != std::string_view::npos;
    const std::string_view fraction = has_fraction ? text.substr(point + 1) : std::string_view{};
    // A missing whole part fails, so '.5' is refused; '5.' is refused by the empty-fraction check
    // below.
    if (whole.empty() || !all_digits(whole)) return std::unexpected(INVALID_AMOUNT);
    // A second "." fails here, as it is not a digit of the fraction.
    if (has_fraction && (fraction.empty() || fraction.size() > decimals || !all_digits(fraction))) {
        return std::unexpected(INVALID_AMOUNT);
    }
    // Leading zeros are dropped, and an all-zero whole part becomes '0', so '000' and '0'
    // normalize alike.
    whole.remove_prefix(std::min(whole.find_first_not_of('0'), whole.size()));
    if (whole.empty()) whole = "0";

    std::string digits(whole);
    digits.append(fraction);
    // The fraction is padded to exactly decimals digits; it can be no longer, as checked above, so
    // the count never underflows.
    digits.append(decimals - fraction.size(), '0');
    const std::size_t first = digits.find_first_not_of('0');
    // Zero in any spelling, such as '0.00', has no non-zero digit and fails.
    if (first == std::string::npos) return std::unexpected(INVALID_AMOUNT);
    digits.erase(0, first);
    // This runs only to catch a failure, such as a value beyond the range canonical_integer
    // accepts; its value is not used.
    if (const auto value = restricted::canonical_integer(digits); !value) {
        return std::unexpected(value.error());
    }

    std::string normalized(whole);
    // Trailing zeros are dropped. An all-zero fraction gives npos, and npos + 1 wraps to 0, so
    // nothing is kept.
    const std::string_view kept = fraction.substr(0, fraction.find_last_not_of('0') + 1);
    if (!kept.empty()) {
        normalized += '.';
        normalized.append(kept);
    }
    return ScaledAmount{std::move(digits), std::move(normalized)};
}

bool legacy_recipient_allowed(const std::optional<std::vector<wire::Recipient>>& list,
                              std::string_view recipient) {
    // No list allows any recipient, while an empty list allows none.
    if (!list) return true;
    return std::ranges::any_of(
        *list, [&](const wire::Recipient& entry) { return entry.address == recipient; });
}

base::Status validate_prepared(const wire::Prepared& prepared, const wire::PrepareBody& body,
                               const wire::Group* group, std::string_view wallet) {
    // Every field the request fixed, plus the chain, sender and gas price, must equal what was
    // asked for or what the wallet expects.
    if (prepared.kind != body.kind || prepared.group_id != body.group_id ||
        prepared.chain_id != CHAIN_ID || prepared.from != wallet ||
        prepared.recipient != body.recipient || prepared.amount != body.amount ||
        prepared.gas_price != GAS_PRICE) {
        return fail(PREPARE_MISMATCH);
    }
    const auto balance = restricted::canonical_integer(prepared.balance);
    if (!balance) return fail(balance.error());
    const auto amount = restricted::canonical_integer(prepared.amount);
    if (!amount) return fail(amount.error());
    // The balance must cover the amount, compared as parsed integers rather than as text.
    if (*balance < *amount) return fail(PREPARE_MISMATCH);
    if (auto ok = check(restricted::canonical_address(prepared.from)); !ok) return ok;
    if (auto ok = check(restricted::canonical_address(prepared.recipient)); !ok) return ok;
    // Zero would pass the balance check above, so it is refused here.
    if (amount->is_zero()) return fail(INVALID_AMOUNT);
    const auto nonce = restricted::canonical_integer(prepared.nonce);
    if (!nonce) return fail(nonce.error());

    if (prepared.kind == wire::Kind::Private) {
        // A private transfer must use the group's token and forwarder, never send to the
        // forwarder, stay within the group's recipient list when there is one, and use the private
        // gas value.
        if (group == nullptr || prepared.group_id != group->id || prepared.token != group->token ||
            prepared.forwarder != group->forwarder || prepared.recipient == group->forwarder ||
            !legacy_recipient_allowed(group->recipients, prepared.recipient) ||
            prepared.gas != PRIVATE_GAS) {
            return fail(PREPARE_MISMATCH);
        }
        if (!prepared.deadline) return fail(INVALID_DEADLINE);
        const auto deadline = restricted::canonical_integer(*prepared.deadline);
        if (!deadline) return fail(deadline.error());
        // Deadlines must fit 48 bits: 2^48 - 1 passes and 2^48 fails.
        if (*deadline >= DEADLINE_LIMIT) return fail(INVALID_DEADLINE);
        return {};
    }
    // A native transfer carries no group fields, uses the native gas, and needs a nonce that
    // to_u64 accepts.
    if (group != nullptr || prepared.group_id || prepared.deadline || prepared.token ||
        prepared.forwarder || prepared.gas != NATIVE_GAS || !nonce->to_u64()) {
        return fail(PREPARE_MISMATCH);
    }
    return {};
}

base::Status validate_remote(const wire::RemoteOperation& remote, const Record& record) {
    const wire::Prepared& prepared = record.prepared;
    // The report must name this record's operation and repeat its kind, group, sender, recipient
    // and amount.
    if (remote.operation_id != record.operation_id() || remote.kind != prepared.kind ||
        remote.group_id != prepared.group_id || remote.from != prepared.from ||
        remote.recipient != prepared.recipient || remote.amount != prepared.amount) {
        return fail(OPERATION_MISMATCH);
    }
    const bool native = prepared.kind == wire::Kind::Native;
    // A transfer the backend failed before it was broadcast or reached the private platform has
    // no hash or receipt id to report; only a confirmation must carry one.
    const bool confirmed = remote.status == wire::RemoteStatus::Confirmed;
    if (remote.transaction_hash) {
        // The hash must pass canonical_group's format check, and for a native transfer it must
        // also equal the record's expected hash.
        if (auto ok = check(restricted::canonical_group(*remote.transaction_hash)); !ok) return ok;
        if (native && remote.transaction_hash != record.expected_hash) return fail(HASH_MISMATCH);
    } else if (native && confirmed && record.expected_hash) {
        return fail(HASH_MISMATCH);
    }
    // A receipt id may appear only on private reports, and then must be non-empty and within
    // TEXT_BOUND.
    if (remote.paladin_transaction_id && (native || remote.paladin_transaction_id->empty() ||
                                          !bounded(*remote.paladin_transaction_id, TEXT_BOUND))) {
        return fail(OPERATION_MISMATCH);
    }
    if (remote.failure_code && !bounded(*remote.failure_code, TEXT_BOUND)) {
        return fail(OPERATION_MISMATCH);
    }
    if (!native && confirmed && !remote.paladin_transaction_id) {
        return fail(MISSING_RECEIPT_ID);
    }
    const auto updated = restricted::timestamp_ms(remote.updated_at);
    if (!updated) return fail(updated.error());
    const auto created = restricted::timestamp_ms(remote.created_at);
    if (!created) return fail(created.error());
    // Both timestamps must parse and must not run backwards; equal times pass.
    if (*updated < *created) return fail(INVALID_TIMESTAMP);
    return {};
}

base::Status validate_records(std::span<const Record> records, std::string_view wallet) {
    // Each record's own checks (its signature recovery above all) depend on nothing else, so they
    // run side by side; the loop below still takes every outcome in file order, so the first
    // failing record decides exactly as a one-by-one pass would.
    std::vector<base::Status> own(records.size());
    // Each index writes only its own slot of the presized vector; the callback's return reports
    // whether that record passed.
    parallel::for_each_index(records.size(), [&](std::size_t i) {
        own[i] = validate_record(records[i], wallet);
        return own[i].has_value();
    });
    // The id sets view strings inside records, so they rely on records outliving this call.
    std::unordered_set<std::string_view> operation_ids;
    std::unordered_set<std::string_view> draft_ids;
    std::unordered_set<std::string> open_streams;
    operation_ids.reserve(records.size());
    draft_ids.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const Record& record = records[i];
        const std::string& operation_id = record.operation_id();
        const std::string& draft_id = record.draft.draft_id;
        // The id checks come before a record's own outcome, so a malformed or repeated id reports
        // JOURNAL_CORRUPT even when that record also failed its own checks.
        if (!restricted::valid_uuid(operation_id) || !operation_ids.insert(operation_id).second ||
            !restricted::valid_uuid(draft_id) || !draft_ids.insert(draft_id).second) {
            return fail(JOURNAL_CORRUPT);
        }
        if (!own[i]) return own[i];
        // Only unfinished records claim a stream: a second unfinished record with the same kind
        // and group fails, while any number of final ones may share it.
        if (!is_final(record.status) && !open_streams.insert(stream_of(record.prepared)).second) {
            return fail(STREAM_CONFLICT);
        }
    }
    return {};
}

PrivateInput private_input(const wire::Prepared& prepared, const wire::Group& group) {
    return PrivateInput{
        zarvo_local_signer::Profile{
            prepared.chain_id, group.id, group.forwarder, group.token, {prepared.recipient}},
        zarvo_local_signer::Intent{prepared.recipient, prepared.amount, prepared.nonce,
                                   prepared.deadline.value_or(""), prepared.gas}};
}

base::Result<std::string> id() {
    // Sixteen random bytes become version-4 UUID text; a failing random source fails the id.
    std::array<std::uint8_t, 16> bytes{};
    if (auto ok = base::random_bytes(bytes); !ok) return std::unexpected(ok.error());
    return restricted::uuid_v4_text(bytes);
}

wire::Network network() {
    return wire::Network{std::string(CHAIN_ID), "Zarvo", std::string(NATIVE_SYMBOL),
                         ASSET_DECIMALS};
}

}  // namespace zarvo_wallet_core
