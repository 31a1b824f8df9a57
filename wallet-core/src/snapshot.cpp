/*
 * Builds the state snapshot that the interface reads and writes it as JSON. WalletCore::snapshot
 * copies the wallet, lock, session, profile, balance and record state into a Snapshot. to_json
 * writes each absent optional part as null. When m_zarvo holds a token, the network's symbol and
 * decimals are replaced by the private token's, and the operation list is left empty.
 */
#include "wallet-core/snapshot.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "record_io.hpp"
#include "wallet-core/validation.hpp"
#include "wallet-core/wallet_core.hpp"

namespace zarvo_wallet_core {
namespace {

using base::json::Value;

/// JSON null for none, else the record's object.
template <class T>
Value object_or_null(const std::optional<T>& record) {
    return record ? to_json(*record) : Value(nullptr);
}

}  // namespace

Value to_json(const Snapshot& snapshot) {
    // Every key is written on each call, with absent parts as null, so readers see one fixed
    // shape.
    return Value{
        {"hasWallet", snapshot.has_wallet},
        {"backupRequired", snapshot.backup_required},
        {"address", record_io::optional_value(snapshot.address)},
        {"locked", snapshot.locked},
        {"authenticated", snapshot.authenticated},
        {"sessionExpiresAt",
         snapshot.session_expires_at ? Value(*snapshot.session_expires_at) : Value(nullptr)},
        {"network", to_json(snapshot.network)},
        {"profile", object_or_null(snapshot.profile)},
        {"balances", object_or_null(snapshot.balances)},
        {"operations", record_io::array_of(snapshot.operations)},
        {"storageBlocked", snapshot.storage_blocked},
        {"zarvo", to_json(snapshot.zarvo)}};
}

bool WalletCore::legacy_pending() const {
    // Any one record whose status is not final makes this true; an empty record list gives false.
    return std::ranges::any_of(m_records,
                               [](const Record& record) { return !is_final(record.status); });
}

Snapshot WalletCore::snapshot() {
    tick();
    const bool zarvo_mode = m_zarvo.token.has_value();
    Snapshot out;
    out.has_wallet = m_has_wallet;
    // A backup is only required once a wallet exists; without a wallet this is false even though
    // nothing is saved.
    out.backup_required = m_has_wallet && !m_backup_saved;
    out.address = m_address;
    out.locked = !m_signer;
    out.authenticated = m_session.has_value();
    if (m_session) out.session_expires_at = m_session->expires_ms;
    out.network = network();
    if (zarvo_mode) {
        // The interface shows amounts in the private token's units in this mode.
        out.network.native_symbol = zarvo::TOKEN_SYMBOL;
        out.network.native_decimals = zarvo::TOKEN_DECIMALS;
    }
    out.profile = m_profile;
    out.balances = m_balances;
    // Operations are listed only with a session and outside the private-token mode; otherwise the
    // array stays empty and is written as [].
    if (m_session && !zarvo_mode) {
        out.operations.reserve(m_records.size());
        for (const Record& record : m_records) out.operations.push_back(record.view());
    }
    out.storage_blocked = m_storage_blocked;
    out.zarvo = m_zarvo.view(m_address, legacy_pending());
    return out;
}

}  // namespace zarvo_wallet_core
