#pragma once

#include <memory>

#include "desktop/app.hpp"
#include "updater/commands.hpp"

namespace desktop {

/// The updater's managed state as the command bridge reaches it: "updater_state",
/// "updater_check" and "updater_install" over the updater library, which reaches the wallet
/// through the application's `Host` (admission word, state mutex, epoch) and sends
/// "updater-state" and "wallet-state" through its platform. `config` carries the identifier,
/// version and update settings; `fetcher` the feed's HTTPS client.
[[nodiscard]] std::shared_ptr<UpdaterHost> make_updater_host(
    const App& app, updater::AppConfig config, std::shared_ptr<updater::Fetcher> fetcher,
    updater::Environment environment);

}  // namespace desktop
