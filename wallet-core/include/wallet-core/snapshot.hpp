#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "wallet-core/view.hpp"
#include "wallet-core/wire_profile.hpp"
#include "wallet-core/zarvo_state.hpp"

namespace zarvo_wallet_core {

/// Everything the interface may see of the wallet, as owned copies (`WalletCore::snapshot`).
/// JSON keys are the field names in camel case, in field order.
struct Snapshot {
    /// A key file exists in the store.
    bool has_wallet = false;
    /// A key file exists and no backup of it has been exported.
    bool backup_required = false;
    std::optional<std::string> address;
    bool locked = true;
    bool authenticated = false;
    /// The session's expiry, Unix milliseconds; none without a session.
    std::optional<std::int64_t> session_expires_at;
    /// The fixed network, in the private token's units while that mode is enabled.
    wire::Network network;
    std::optional<wire::Profile> profile;
    std::optional<wire::Balances> balances;
    /// Journal records in journal order; empty without a session or in private-token mode.
    std::vector<OperationView> operations;
    bool storage_blocked = false;
    zarvo::ZarvoView zarvo;

    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

/// The object with all twelve keys (hasWallet, backupRequired, address, locked, authenticated,
/// sessionExpiresAt, network, profile, balances, operations, storageBlocked, zarvo), absent values
/// as null and the operations always an array. The host embeds it under its own key ("wallet").
base::json::Value to_json(const Snapshot& snapshot);

}  // namespace zarvo_wallet_core
