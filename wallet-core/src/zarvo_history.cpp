/*
 * Validates the private-token history the backend returns and merges it into the wallet core's
 * state. check_operation holds one operation to shape and ownership rules. read_zarvo_operation
 * applies those rules to a single looked-up operation; accept_zarvo_snapshot applies them to a
 * profile, a balance and a history list after placing looked-up operations in front of that list.
 * Pending journal entries are matched to the merged list by id: an entry whose matching operation
 * disagrees is refused, and an entry whose operation is final is pruned and the journal is
 * rewritten. release_expired_zarvo turns long-expired entries the backend reports as not found
 * into failed outgoing operations. Every entry point first checks its ticket.
 */
#include "wallet-core/zarvo_history.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/hex.hpp"
#include "local-signer/canonical.hpp"
#include "local-signer/noto_authorization.hpp"
#include "unix_time.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core::zarvo {
namespace {

namespace restricted = zarvo_local_signer::restricted;

// The single code check_operation returns for any broken shape or ownership rule. Amount and
// timestamp parse failures pass on the parser's own code instead, so callers can tell the two
// apart.
constexpr base::Code INVALID_HISTORY = "INVALID_ZARVO_HISTORY";

/// The only private-token protocol version the wallet speaks.
constexpr std::uint8_t PROTOCOL = 1;

/// 32 bytes as 64 hexadecimal digits of either case, with or without "0x" or "0X".
bool hash_text(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    // The decoded bytes are discarded; only whether decoding succeeded matters to the caller.
    std::array<std::uint8_t, 32> bytes{};
    return base::from_hex_into(text, bytes);
}

}  // namespace

// Checks one operation against owner, the ticket's address. An outgoing operation counts as owned
// whatever its status, but an incoming one only once Confirmed. For example, an incoming Submitted
// operation to the owner is refused. A Confirmed operation must carry a transaction hash that
// decodes. An unconfirmed one may carry a hash or none, but any hash it carries must decode.
// created_at may equal updated_at but may not follow it.
base::Status check_operation(const OperationZ& operation, std::string_view owner) {
    const auto invalid = std::unexpected(INVALID_HISTORY);
    if (!restricted::valid_uuid(operation.operation_id) ||
        !restricted::canonical_address(operation.from) ||
        !restricted::canonical_address(operation.recipient)) {
        return invalid;
    }
    const auto amount = restricted::canonical_integer(operation.amount);
    if (!amount) return std::unexpected(amount.error());
    // A zero amount parses as canonical but is still refused here.
    if (amount->is_zero()) return invalid;
    const auto created = restricted::timestamp_ms(operation.created_at);
    if (!created) return std::unexpected(created.error());
    const auto updated = restricted::timestamp_ms(operation.updated_at);
    if (!updated) return std::unexpected(updated.error());
    // The timestamps are compared as parsed milliseconds, not as text, so differently written
    // times order correctly.
    if (*created > *updated || operation.from == operation.recipient) return invalid;
    const bool owned =
        operation.direction == Direction::Outgoing
            ? operation.from == owner
            : operation.recipient == owner && operation.status == LocalStatus::Confirmed;
    if (!owned) return invalid;
    // With a hash, the text must decode as 32 bytes. Without one, the operation fails only when
    // its status is Confirmed.
    if (operation.transaction_hash ? !hash_text(*operation.transaction_hash)
                                   : operation.status == LocalStatus::Confirmed) {
        return invalid;
    }
    return {};
}

}  // namespace zarvo_wallet_core::zarvo

namespace zarvo_wallet_core {
namespace {

/// How long past its expiry an authorization the backend never received is still waited for.
/// The backend refuses to execute an expired authorization; the margin covers clocks that
/// disagree and a submission still on its way.
constexpr std::int64_t RELEASE_AFTER_MS = 600'000;

}  // namespace

using zarvo::OperationZ;

// The general ticket check runs first, so a locked or stale ticket reports its own code before
// WRONG_TICKET is considered.
base::Status WalletCore::check_zarvo_ticket(const Ticket& ticket) {
    if (auto ok = check_ticket(ticket); !ok) return ok;
    if (ticket.purpose.as<Purpose::Zarvo>() == nullptr) {
        return std::unexpected(base::Code{"WRONG_TICKET"});
    }
    return {};
}

// With the token cleared, zarvo_request answers ZARVO_UNAVAILABLE and save_zarvo_journal refuses
// to write. Drafts, pending entries and fetched data are left as they are.
void WalletCore::leave_private_token_mode() {
    m_zarvo.token.reset();
}

base::Result<AuthRequest> WalletCore::zarvo_request() {
    if (auto ok = require_auth(); !ok) return std::unexpected(ok.error());
    // The authentication error takes precedence over the missing token.
    if (!m_zarvo.token) return std::unexpected(base::Code{"ZARVO_UNAVAILABLE"});
    return request(Purpose::Zarvo{});
}

// The body is validated before its id is compared, so a malformed body reports the history error
// rather than ZARVO_OPERATION_MISMATCH.
base::Result<OperationZ> WalletCore::read_zarvo_operation(const AuthRequest& request,
                                                          std::string_view operation_id,
                                                          std::span<const std::uint8_t> body) {
    if (auto ok = check_zarvo_ticket(request.ticket); !ok) return std::unexpected(ok.error());
    auto operation = parse(body, zarvo::parse_operation);
    if (!operation) return std::unexpected(operation.error());
    if (auto ok = zarvo::check_operation(*operation, request.ticket.address); !ok) {
        return std::unexpected(ok.error());
    }
    if (operation->operation_id != operation_id) {
        return std::unexpected(base::Code{"ZARVO_OPERATION_MISMATCH"});
    }
    return operation;
}

// The profile, balance and history are stored only after every check passes. Pending entries are
// pruned and the journal is saved before they are stored, so a failed save leaves the pruned
// pending list in memory while the old profile, balance and operations remain.
base::Status WalletCore::accept_zarvo_snapshot(const AuthRequest& request,
                                               std::span<const std::uint8_t> profile_body,
                                               std::span<const std::uint8_t> balance_body,
                                               std::span<const std::uint8_t> history_body,
                                               std::vector<OperationZ> looked_up) {
    if (auto ok = check_zarvo_ticket(request.ticket); !ok) return ok;
    auto profile = parse(profile_body, zarvo::parse_profile);
    if (!profile) return std::unexpected(profile.error());
    auto balance = parse(balance_body, wire::parse_balance);
    if (!balance) return std::unexpected(balance.error());
    auto history = parse(history_body, zarvo::parse_history);
    if (!history) return std::unexpected(history.error());
    const std::string& owner = request.ticket.address;
    // The token test also fails when no token is set. MAX_HISTORY bounds the backend's list before
    // merging, so the merged list may grow past it by the number of looked-up operations.
    if (profile->protocol != zarvo::PROTOCOL ||
        profile->chain_id != zarvo_local_signer::restricted::CHAIN_ID || !m_zarvo.token ||
        profile->token != *m_zarvo.token || profile->symbol != zarvo::TOKEN_SYMBOL ||
        profile->decimals != zarvo::TOKEN_DECIMALS || profile->address != owner ||
        !zarvo_local_signer::restricted::canonical_integer(balance->balance) ||
        history->operations.size() > zarvo::MAX_HISTORY) {
        return std::unexpected(base::Code{"INVALID_ZARVO_PROFILE"});
    }

    // Looked-up operations the list does not hold yet go in front of it, each in turn, so the
    // last such one comes first; the history's own version of an operation wins.
    std::vector<OperationZ>& merged = history->operations;
    // Collects looked-up operations whose id is in neither the history nor this list. Among
    // duplicates in looked_up, the first wins.
    std::vector<OperationZ> unknown;
    for (OperationZ& operation : looked_up) {
        const auto same_id = [&](const OperationZ& o) {
            return o.operation_id == operation.operation_id;
        };
        if (std::ranges::any_of(merged, same_id) || std::ranges::any_of(unknown, same_id)) {
            continue;
        }
        unknown.push_back(std::move(operation));
    }
    // Inserting in reverse puts the last unknown operation first. For example, unknown A then B
    // followed by history H1 yields B, A, H1.
    merged.insert(merged.begin(), std::make_move_iterator(unknown.rbegin()),
                  std::make_move_iterator(unknown.rend()));

    // The keys view the ids held inside merged's elements, so merged must not grow or shrink while
    // by_id is in use.
    std::unordered_map<std::string_view, const OperationZ*> by_id;
    by_id.reserve(merged.size());
    for (const OperationZ& operation : merged) {
        // Looked-up operations are held to the same rules as the backend's list; a single bad
        // operation refuses the whole snapshot.
        if (auto ok = zarvo::check_operation(operation, owner); !ok) return ok;
        // The looked-up operations were already deduplicated, so a duplicate found here comes from
        // the backend's own list.
        if (!by_id.emplace(operation.operation_id, &operation).second) {
            return std::unexpected(base::Code{"INVALID_ZARVO_HISTORY"});
        }
    }
    // Returns null for a pending entry whose id the merged list lacks.
    const auto operation_of = [&](const zarvo::Saved& entry) -> const OperationZ* {
        const auto found = by_id.find(entry.id);
        return found == by_id.end() ? nullptr : found->second;
    };
    // A matched entry must describe the same outgoing transfer: amount and recipient are compared
    // as exact strings. An unmatched entry is left alone.
    for (const zarvo::Saved& entry : m_zarvo.pending) {
        const OperationZ* operation = operation_of(entry);
        if (operation != nullptr &&
            (operation->direction != zarvo::Direction::Outgoing ||
             operation->amount != entry.amount || operation->recipient != entry.recipient)) {
            return std::unexpected(base::Code{"ZARVO_OPERATION_MISMATCH"});
        }
    }

    // Only entries whose operation reached a final status are dropped. Entries still in progress
    // or not yet listed stay for a later snapshot or for release_expired_zarvo.
    const auto pruned = std::erase_if(m_zarvo.pending, [&](const zarvo::Saved& entry) {
        const OperationZ* operation = operation_of(entry);
        return operation != nullptr && is_final(operation->status);
    });
    // The journal is rewritten only when something was dropped. A failed save blocks storage and
    // returns before the new profile is stored.
    if (pruned > 0) {
        if (auto ok = save_zarvo_journal(); !ok) return ok;
    }
    m_zarvo.profile = std::move(*profile);
    m_zarvo.balance = std::move(balance->balance);
    m_zarvo.operations = std::move(merged);
    return {};
}

// An entry is released only when three conditions hold. First, more than RELEASE_AFTER_MS has
// passed since its expiry: with expiry at E ms, now_ms must exceed E + 600,000, and exactly
// 600,000 ms later is not enough. Second, the backend listed its id in not_found_ids. Third, no
// fetched operation carries that id. Released entries become Failed outgoing operations and the
// journal is saved.
base::Status WalletCore::release_expired_zarvo(const AuthRequest& request,
                                               std::span<const std::string> not_found_ids) {
    if (auto ok = check_zarvo_ticket(request.ticket); !ok) return ok;
    // Wall time is used, so setting the clock back delays a release.
    const std::int64_t now_ms = m_clock->wall_ms();
    const auto releasable = [&](const zarvo::Saved& entry) {
        const std::int64_t expired_ms = unix_time::milliseconds(entry.expires_at);
        const auto same_id = [&](const OperationZ& o) { return o.operation_id == entry.id; };
        // No overflow: now_ms > expired_ms >= 0.
        return now_ms > expired_ms && now_ms - expired_ms > RELEASE_AFTER_MS &&
               std::ranges::find(not_found_ids, entry.id) != not_found_ids.end() &&
               !std::ranges::any_of(m_zarvo.operations, same_id);
    };
    std::vector<OperationZ> released;
    std::erase_if(m_zarvo.pending, [&](const zarvo::Saved& entry) {
        if (!releasable(entry)) return false;
        released.push_back(
            zarvo::outgoing_operation(entry, request.ticket.address, LocalStatus::Failed));
        return true;
    });
    // Nothing released means no journal write.
    if (released.empty()) return {};
    // In front of the history, the latest entry first, as the view showed them while pending.
    m_zarvo.operations.insert(m_zarvo.operations.begin(),
                              std::make_move_iterator(released.rbegin()),
                              std::make_move_iterator(released.rend()));
    // The in-memory history is already updated when the save runs; a failure here also blocks
    // storage.
    return save_zarvo_journal();
}

}  // namespace zarvo_wallet_core
