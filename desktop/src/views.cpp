/*
 * Converts the desktop views to JSON objects. An error carries only its code, a prepared view
 * nests the app view and the draft, and the app view writes null for an absent last sync time or
 * sync error.
 */
#include "desktop/views.hpp"

namespace desktop {

using base::json::Value;

Value to_json(const UiError& error) {
    return Value{{"code", error.code}};
}

Value to_json(const AppView& view) {
    Value out = Value::object();
    out["revision"] = view.revision;
    out["wallet"] = zarvo_wallet_core::to_json(view.wallet);
    out["lastSyncAt"] = view.last_sync_at ? Value(*view.last_sync_at) : Value(nullptr);
    out["syncError"] = view.sync_error ? Value(*view.sync_error) : Value(nullptr);
    return out;
}

Value to_json(const PreparedView& view) {
    Value out = Value::object();
    out["state"] = to_json(view.state);
    out["draft"] = zarvo_wallet_core::to_json(view.draft);
    return out;
}

}  // namespace desktop
