/*
 * Fetches and accepts the profile and balances through ticketed requests, and each kind keeps its
 * own sequence counter. A request bumps its counter into the ticket, and an answer counts only if
 * its ticket still carries the latest value; accepting it bumps the counter again, so the same
 * answer cannot be accepted twice. A profile that differs from the one held bumps
 * m_profile_version and drops the balances, the pending prepare and the draft. Balances requests
 * carry that version too, so balances fetched under an older profile are refused.
 */
#include <algorithm>
#include <unordered_set>
#include <utility>

#include "local-signer/canonical.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

namespace restricted = zarvo_local_signer::restricted;

constexpr base::Code STALE_TICKET = "STALE_TICKET";
constexpr base::Code INVALID_PROFILE = "INVALID_PROFILE";
constexpr base::Code DUPLICATE_GROUP = "DUPLICATE_GROUP";
constexpr base::Code PROFILE_REQUIRED = "PROFILE_REQUIRED";
constexpr base::Code BALANCE_GROUP_MISMATCH = "BALANCE_GROUP_MISMATCH";

constexpr std::size_t MAX_GROUPS = 100;

/// The network and wallet rules of an accepted profile, and its group count.
bool profile_shape_valid(const wire::Profile& profile, std::string_view address) {
    const wire::Network& network = profile.network;
    const wire::Wallet& wallet = profile.wallet;
    // The wallet address must equal the ticket's address. The organization id must be non-empty
    // and bounded, while the label only has to be bounded.
    return network.chain_id == CHAIN_ID && network.native_symbol == NATIVE_SYMBOL &&
           network.native_decimals == ASSET_DECIMALS && bounded(network.name, NETWORK_NAME_BOUND) &&
           wallet.address == address && !wallet.organization_id.empty() &&
           bounded(wallet.organization_id, TEXT_BOUND) && bounded(wallet.label, TEXT_BOUND) &&
           profile.groups.size() <= MAX_GROUPS;
}

base::Status validate_profile(const wire::Profile& profile, std::string_view address) {
    if (!profile_shape_valid(profile, address)) return std::unexpected(INVALID_PROFILE);
    // A profile without a recipient list skips this check.
    if (profile.recipients) {
        if (auto ok = recipients(*profile.recipients); !ok) return ok;
    }
    std::unordered_set<std::string_view> ids;
    for (const wire::Group& group : profile.groups) {
        if (auto ok = validate_group(group); !ok) return ok;
        // Group ids must be unique; the first failing group or duplicate ends validation.
        if (!ids.insert(group.id).second) return std::unexpected(DUPLICATE_GROUP);
    }
    return {};
}

/// Exactly one canonical balance for each group of the profile, in any order.
base::Status validate_balances(const wire::Balances& balances, const wire::Profile& profile) {
    // With the counts equal, the per-entry checks below force a one-to-one match. Groups {a, b}
    // against balances {a, a} fail at the second a.
    if (balances.private_balances.size() != profile.groups.size()) {
        return std::unexpected(BALANCE_GROUP_MISMATCH);
    }
    std::unordered_set<std::string_view> seen;
    for (const wire::GroupBalance& entry : balances.private_balances) {
        // Each group balance must be canonical integer text.
        if (auto ok = restricted::canonical_integer(entry.balance); !ok) {
            return std::unexpected(ok.error());
        }
        const bool in_profile = std::ranges::any_of(
            profile.groups, [&](const wire::Group& group) { return group.id == entry.group_id; });
        if (!in_profile || !seen.insert(entry.group_id).second) {
            return std::unexpected(BALANCE_GROUP_MISMATCH);
        }
    }
    return {};
}

}  // namespace

base::Result<AuthRequest> WalletCore::profile_request() {
    if (auto ok = require_auth(); !ok) return std::unexpected(ok.error());
    // Any earlier profile request becomes stale as soon as a new one is issued.
    ++m_profile_seq;
    return request(Purpose::Profile{m_profile_seq});
}

base::Status WalletCore::accept_profile(const AuthRequest& request,
                                        std::span<const std::uint8_t> body) {
    if (auto ok = check_ticket(request.ticket); !ok) return ok;
    const auto* purpose = request.ticket.purpose.as<Purpose::Profile>();
    if (purpose == nullptr || purpose->request != m_profile_seq) {
        return std::unexpected(STALE_TICKET);
    }
    auto profile = parse(body, wire::parse_profile);
    if (!profile) return std::unexpected(profile.error());
    if (auto ok = validate_profile(*profile, request.ticket.address); !ok) return ok;

    // The counter moves on even when the profile is identical, so the ticket cannot be used again.
    ++m_profile_seq;
    // An identical profile keeps the version, and the balances, prepare and draft that were built
    // under it.
    if (!m_profile || *m_profile != *profile) {
        // Balances, prepares and drafts were checked against the old allow-list.
        ++m_profile_version;
        m_balances.reset();
        m_pending_prepare.reset();
        m_draft.reset();
    }
    m_profile = std::move(*profile);
    return {};
}

base::Result<AuthRequest> WalletCore::balances_request() {
    if (auto ok = require_auth(); !ok) return std::unexpected(ok.error());
    if (!m_profile) return std::unexpected(PROFILE_REQUIRED);
    ++m_balances_seq;
    return request(Purpose::Balances{m_balances_seq, m_profile_version});
}

base::Status WalletCore::accept_balances(const AuthRequest& request,
                                         std::span<const std::uint8_t> body) {
    if (auto ok = check_ticket(request.ticket); !ok) return ok;
    const auto* purpose = request.ticket.purpose.as<Purpose::Balances>();
    if (purpose == nullptr || purpose->request != m_balances_seq ||
        purpose->profile_version != m_profile_version) {
        return std::unexpected(STALE_TICKET);
    }
    auto balances = parse(body, wire::parse_balances);
    if (!balances) return std::unexpected(balances.error());
    // The native balance must also be canonical.
    if (auto ok = restricted::canonical_integer(balances->native.balance); !ok) {
        return std::unexpected(ok.error());
    }
    // The profile is checked only after the body has parsed; balances are validated against the
    // profile held now.
    if (!m_profile) return std::unexpected(PROFILE_REQUIRED);
    if (auto ok = validate_balances(*balances, *m_profile); !ok) return ok;

    m_balances = std::move(*balances);
    ++m_balances_seq;
    return {};
}

}  // namespace zarvo_wallet_core
