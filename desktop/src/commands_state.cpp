/*
 * Answers the wallet state from the host's view, and activity from the core under the host's
 * guard.
 */
#include "desktop/commands.hpp"

namespace desktop::commands {

base::Result<AppView> wallet_state(const App& app) {
    return app.host->view();
}

base::Status wallet_activity(const App& app, updater::Unit) {
    auto held = app.host->guard();
    if (!held) return std::unexpected(held.error());
    return (*held)->core.activity();
}

}  // namespace desktop::commands
