/*
 * Moves a private-token transfer through its steps. begin_zarvo_prepare checks the input and
 * stores a draft with an unsigned intent. finalize_zarvo_draft attaches the backend's challenge
 * and expiry. confirm_zarvo signs, journals the transfer as pending, and only then hands out the
 * authorization, while cancel_zarvo_draft drops the draft. The single draft slot, m_zarvo.draft,
 * keeps one transfer in preparation: a new one is refused while a draft, a pending entry or an
 * unfinished operation exists. The file also parses the challenge reply and encodes the prepare
 * body.
 */
#include "wallet-core/zarvo_transfer.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "record_io.hpp"
#include "unix_time.hpp"
#include "wallet-core/recipient.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core::zarvo {
namespace {

using base::json::Field;
using base::json::Value;

using record_io::INVALID_JSON;
constexpr base::Code INVALID_CHALLENGE = "invalid ChallengeZ record";

// The challenge is optional; a reply without one makes finalize_zarvo_draft return no view.
constexpr Field CHALLENGE_FIELDS[] = {{"challenge", true}};

base::Result<ChallengeZ> read_challenge(const Value& v) {
    record_io::RecordReader r(v, CHALLENGE_FIELDS, INVALID_CHALLENGE);
    return r.finish(ChallengeZ{
        r.field(0, zarvo_local_signer::restricted::noto::Challenge::optional_from_value)});
}

}  // namespace

base::Result<ChallengeZ> parse_challenge(std::string_view body) {
    return record_io::body(body, read_challenge, INVALID_JSON);
}

Value to_json(const PrepareZ& body) {
    return Value{
        {"operationId", body.operation_id}, {"recipient", body.recipient}, {"amount", body.amount}};
}

}  // namespace zarvo_wallet_core::zarvo

namespace zarvo_wallet_core {
namespace {

namespace noto = zarvo_local_signer::restricted::noto;

constexpr base::Code DRAFT_NOT_FOUND = "DRAFT_NOT_FOUND";
constexpr base::Code TRANSFER_PENDING = "TRANSFER_PENDING";
constexpr base::Code STORAGE_BLOCKED = "STORAGE_BLOCKED_REOPEN_REQUIRED";
constexpr base::Code INVALID_ASSEMBLY = "INVALID_ZARVO_ASSEMBLY";

bool draft_is(const std::optional<zarvo::DraftZ>& draft, std::string_view draft_id) {
    return draft && draft->view.draft_id == draft_id;
}

}  // namespace

// Checks run in this order: authentication and token, blocked storage, a private kind with no
// group and a loaded profile, legacy transfers, then anything unfinished. The amount is scaled to
// TOKEN_DECIMALS and must come out canonical. A recipient equal to the signer's own address is
// refused. The new id serves as both draft id and operation id. Expiry stays 0 in the intent and
// the view until a challenge arrives.
base::Result<zarvo::ZarvoPrepare> WalletCore::begin_zarvo_prepare(
    const wire::TransferInput& input) {
    auto request = zarvo_request();
    if (!request) return std::unexpected(request.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    if (input.kind != wire::Kind::Private || input.group_id || !m_zarvo.profile) {
        return std::unexpected(base::Code{"INVALID_ZARVO_REQUEST"});
    }
    if (legacy_pending()) return std::unexpected(base::Code{"LEGACY_TRANSFER_PENDING"});
    // A single non-final operation in the fetched history is enough to refuse.
    if (m_zarvo.draft || !m_zarvo.pending.empty() ||
        std::ranges::any_of(m_zarvo.operations,
                            [](const zarvo::OperationZ& op) { return !is_final(op.status); })) {
        return std::unexpected(TRANSFER_PENDING);
    }
    auto amount = parse_amount_scaled(input.amount, zarvo::TOKEN_DECIMALS);
    if (!amount) return std::unexpected(amount.error());
    const auto units = zarvo_local_signer::restricted::canonical_integer(amount->base_units);
    if (!units) return std::unexpected(units.error());
    auto recipient = read_typed_recipient(input.recipient);
    if (!recipient) return std::unexpected(recipient.error());
    if (recipient->address == m_signer->address()) {
        return std::unexpected(base::Code{"SELF_TRANSFER"});
    }
    auto operation_id = id();
    if (!operation_id) return std::unexpected(operation_id.error());

    DraftView view{*operation_id,
                   wire::Kind::Private,
                   std::nullopt,
                   std::nullopt,
                   std::string(zarvo::TOKEN_SYMBOL),
                   recipient->text,
                   std::move(amount->normalized),
                   amount->base_units,
                   0};
    noto::Intent intent{*operation_id,
                        zarvo_local_signer::restricted::CHAIN_ID,
                        *units,
                        0,
                        *m_zarvo.token,
                        m_signer->address(),
                        recipient->address};
    // The slot is empty here because the check above refused any existing draft.
    m_zarvo.draft = zarvo::DraftZ{std::move(view), std::move(intent), std::nullopt};
    zarvo::PrepareZ body{*operation_id, std::move(recipient->text), std::move(amount->base_units)};
    return zarvo::ZarvoPrepare{std::move(*request), std::move(body), std::move(*operation_id)};
}

// The body is parsed before the draft is looked up, so a malformed reply reports its parse error
// even for an unknown draft. A reply without a challenge leaves the draft unchanged.
base::Result<std::optional<DraftView>> WalletCore::finalize_zarvo_draft(
    const AuthRequest& request, std::string_view draft_id, std::span<const std::uint8_t> body) {
    if (auto ok = check_zarvo_ticket(request.ticket); !ok) return std::unexpected(ok.error());
    auto reply = parse(body, zarvo::parse_challenge);
    if (!reply) return std::unexpected(reply.error());
    const std::uint64_t now = unix_time::seconds(m_clock->wall_ms());
    if (!draft_is(m_zarvo.draft, draft_id)) return std::unexpected(DRAFT_NOT_FOUND);
    if (!reply->challenge) return std::optional<DraftView>{};
    zarvo::DraftZ& draft = *m_zarvo.draft;
    // Checked on a copy: a refused challenge must leave the intent's expiry matching the
    // challenge the draft already holds, or the next confirm would refuse a good draft.
    noto::Intent intent = draft.intent;
    intent.expiry = reply->challenge->expires_at;
    if (!intent.validate(*reply->challenge, now)) return std::unexpected(INVALID_ASSEMBLY);
    draft.intent = std::move(intent);
    // The view's expiry is derived from the intent's accepted expiry.
    draft.view.expires_at = unix_time::milliseconds(draft.intent.expiry);
    draft.challenge = std::move(reply->challenge);
    return std::optional<DraftView>{draft.view};
}

// A fresh request is returned along with the cancellation.
base::Result<AuthRequest> WalletCore::cancel_zarvo_draft(std::string_view draft_id) {
    auto request = zarvo_request();
    if (!request) return std::unexpected(request.error());
    if (!draft_is(m_zarvo.draft, draft_id)) return std::unexpected(DRAFT_NOT_FOUND);
    m_zarvo.draft.reset();
    return request;
}

// A pending entry refuses before the draft is touched, so the draft survives. After the exchange,
// every failure (wrong id, no challenge, expiry, signing, time formatting, journal save) leaves no
// draft, and a new prepare is needed. A draft is expired when now equals its expiry.
base::Result<zarvo::ZarvoSubmit> WalletCore::confirm_zarvo(std::string_view draft_id) {
    auto request = zarvo_request();
    if (!request) return std::unexpected(request.error());
    if (m_storage_blocked) return std::unexpected(STORAGE_BLOCKED);
    if (!m_zarvo.pending.empty()) return std::unexpected(TRANSFER_PENDING);
    // From here the slot is empty whatever happens: a draft is confirmed at most once.
    const std::optional<zarvo::DraftZ> draft = std::exchange(m_zarvo.draft, std::nullopt);
    if (!draft_is(draft, draft_id) || !draft->challenge) return std::unexpected(DRAFT_NOT_FOUND);
    const std::int64_t now_ms = m_clock->wall_ms();
    const std::uint64_t now = unix_time::seconds(now_ms);
    if (now >= draft->intent.expiry) return std::unexpected(base::Code{"DRAFT_EXPIRED"});
    auto authorization = m_signer->sign_noto_transfer(draft->intent, *draft->challenge, now);
    if (!authorization) return std::unexpected(INVALID_ASSEMBLY);
    auto created_at = zarvo::chrono_time(now_ms);
    if (!created_at) return std::unexpected(created_at.error());
    // The entry stores the recipient text from the view, the amount in base units, the formatted
    // creation time and the intent's expiry.
    m_zarvo.pending.push_back(zarvo::Saved{draft->view.draft_id, draft->view.recipient,
                                           draft->view.amount_base_units, std::move(*created_at),
                                           draft->intent.expiry});
    // The authorization leaves the core only once the pending file holds the transfer.
    if (auto ok = save_zarvo_journal(); !ok) return std::unexpected(ok.error());
    return zarvo::ZarvoSubmit{std::move(*request), std::move(*authorization)};
}

base::Status WalletCore::verify_zarvo_submit_session(const AuthRequest& request) {
    return check_zarvo_ticket(request.ticket);
}

// A ticket that is not current yields an empty list rather than an error.
std::vector<std::string> WalletCore::zarvo_pending(const Ticket& ticket) const {
    std::vector<std::string> ids;
    if (!ticket_current(ticket)) return ids;
    ids.reserve(m_zarvo.pending.size());
    for (const zarvo::Saved& entry : m_zarvo.pending) ids.push_back(entry.id);
    return ids;
}

}  // namespace zarvo_wallet_core
