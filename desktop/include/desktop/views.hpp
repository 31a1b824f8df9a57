#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"
#include "wallet-core/json_text.hpp"
#include "wallet-core/snapshot.hpp"
#include "wallet-core/view.hpp"

namespace desktop {

/// The failure of a command: one code (the host's own, a wallet-core code, or a signer message
/// passed on unchanged). JSON {"code": CODE}.
struct UiError {
    base::Code code;

    friend bool operator==(const UiError&, const UiError&) = default;
};

/// What the page is shown: every state-changing command answers one and every "wallet-state"
/// event carries one. Made only by `Host::view` and `Host::view_locked`.
/// JSON {"revision", "wallet", "lastSyncAt", "syncError"}, all four keys always present.
struct AppView {
    /// Numbers views, not changes: every view raises it by one.
    std::uint64_t revision = 0;
    /// The core's snapshot, embedded exactly as the core writes it.
    zarvo_wallet_core::Snapshot wallet;
    /// Unix milliseconds of the last successful refresh.
    std::optional<std::uint64_t> last_sync_at;
    /// The last refresh's failure.
    std::optional<base::Code> sync_error;
};

/// The answer of "wallet_prepare": JSON {"state", "draft"}.
struct PreparedView {
    AppView state;
    zarvo_wallet_core::DraftView draft;
};

base::json::Value to_json(const UiError& error);
base::json::Value to_json(const AppView& view);
base::json::Value to_json(const PreparedView& view);

/// The compact JSON text of a record above (no whitespace, keys in writer order).
template <class Record>
std::string json_text(const Record& record) {
    return zarvo_wallet_core::compact(to_json(record));
}

}  // namespace desktop
