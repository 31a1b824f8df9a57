#pragma once

#include <functional>
#include <string_view>

#include "base/result.hpp"
#include "desktop/app.hpp"
#include "desktop/host.hpp"

/// Keeping the wallet in step with the backend: one refresh pass, the re-sending of a saved
/// operation, and the auto-refresh ticker. Every backend request goes through the host's `Api`;
/// every change of the wallet goes through the core under the state mutex, held only for short
/// steps and never across a request.
namespace desktop {

/// One pass that reads the backend into the wallet core: the private-token chain (profile,
/// balance, history, then the pending transfers one by one, all handed to the core at the end)
/// while the core's private-token mode is set, else the normal chain (profile, at most four
/// unsettled operations from the poll cursor on, each looked up and re-sent when the backend does
/// not know it, then the balances). Counts in on the admission word for the whole pass.
///
/// The caller holds the network gate. Unless the epoch counter changed during the pass, it
/// records the outcome in the host: on success "lastSyncAt" now and "syncError" the last failed
/// operation step's code (or none); on failure "syncError" the code. Returns the chain's result:
/// "UPDATE_IN_PROGRESS", "CORE_UNAVAILABLE", a core code or a backend code. Emits nothing.
[[nodiscard]] base::Status refresh(Host& host);

/// Posts the stored signed submission of the operation `operation_id` (to
/// "/v1/operations/native" or "/v1/operations/private" by its form) and reconciles the backend's
/// answer. A failed exchange leaves the record "unknown"; a refused reconcile leaves it uncertain.
/// Counts in on the admission word on its own. The caller holds the network gate.
[[nodiscard]] base::Status send_saved(Host& host, std::string_view operation_id);

/// The auto-refresh ticker: forever `pause` (false ends the ticker), then one tick: nothing while
/// the view cannot be taken or shows the wallet signed out; nothing while the network gate is
/// busy (the tick is skipped, not delayed); else `refresh` under the gate and `emit`.
void auto_refresh_ticker(const App& app, const std::function<bool()>& pause);

/// The ticker with its four-second sleep as its pause: the body for `SetupParts::auto_refresh`.
void auto_refresh(App app);

}  // namespace desktop
