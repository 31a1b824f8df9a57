// The refresh, clipboard and explorer commands.
#include "desktop/commands.hpp"
#include "desktop/refresh.hpp"

namespace desktop::commands {

base::Result<AppView> wallet_refresh(const App& app, updater::Unit) {
    auto gate = app.host->network_gate().acquire();
    const auto refreshed = refresh(*app.host);
    emit(*app.platform, *app.host);
    if (!refreshed) return std::unexpected(refreshed.error());
    return app.host->view();
}

}  // namespace desktop::commands
