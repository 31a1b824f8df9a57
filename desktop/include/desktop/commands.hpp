#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"
#include "base/secret.hpp"
#include "desktop/app.hpp"
#include "desktop/views.hpp"
#include "updater/admission.hpp"
#include "wallet-core/wire_transfer.hpp"

/// The bodies of the wallet commands, called by the command bridge with their decoded arguments.
/// Every body but `wallet_state` gets the admission unit that the bridge took for it; it gives
/// the unit back by dropping it when it returns, or moves it into a task that outlives it.
namespace desktop::commands {

/// The answer of an update command in an application built without its updater (host tests).
inline constexpr base::Code UPDATER_UNAVAILABLE = "UPDATER_UNAVAILABLE";

// At once, on the main thread.
[[nodiscard]] base::Result<AppView> wallet_state(const App& app);
[[nodiscard]] base::Result<AppView> wallet_lock(const App& app, updater::Unit unit);
[[nodiscard]] base::Result<AppView> wallet_confirm(const App& app, updater::Unit unit,
                                                   std::string draft_id);
[[nodiscard]] base::Status wallet_activity(const App& app, updater::Unit unit);
[[nodiscard]] base::Status wallet_copy_address(const App& app, updater::Unit unit);
[[nodiscard]] base::Status wallet_open_explorer(const App& app, updater::Unit unit,
                                                std::string operation_id);

// On a task of the task runtime.
[[nodiscard]] base::Result<AppView> wallet_create(const App& app, updater::Unit unit,
                                                  base::Secret password);
[[nodiscard]] base::Result<AppView> wallet_import(const App& app, updater::Unit unit,
                                                  base::Secret password);
[[nodiscard]] base::Result<AppView> wallet_export(const App& app, updater::Unit unit);
[[nodiscard]] base::Result<AppView> wallet_unlock(const App& app, updater::Unit unit,
                                                  base::Secret password);
[[nodiscard]] base::Result<AppView> wallet_login(const App& app, updater::Unit unit,
                                                 std::optional<std::string> access_code);
[[nodiscard]] base::Result<AppView> wallet_refresh(const App& app, updater::Unit unit);
[[nodiscard]] base::Result<PreparedView> wallet_prepare(
    const App& app, updater::Unit unit, zarvo_wallet_core::wire::TransferInput input);
[[nodiscard]] base::Result<AppView> wallet_cancel_draft(const App& app, updater::Unit unit,
                                                        std::string draft_id);

}  // namespace desktop::commands
