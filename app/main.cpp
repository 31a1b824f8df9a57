#include <cstdlib>
#include <memory>
#include <string_view>

#include "base/build_config.hpp"
#include "base/https.hpp"
#include "config/app_config.hpp"
#include "desktop/api.hpp"
#include "desktop/executor.hpp"
#include "desktop/refresh.hpp"
#include "desktop/shell_app.hpp"
#include "desktop/startup.hpp"
#include "desktop/updates.hpp"
#include "updater/https_fetcher.hpp"

namespace {

/// `http` is how libcurl's set-up went: without it no backend client is built.
desktop::SetupParts setup_parts(base::Status http) {
    desktop::SetupParts parts;
    parts.make_api = [http]() -> base::Result<std::shared_ptr<desktop::Api>> {
        if (!http) return std::unexpected(http.error());
        auto api = desktop::Api::create();
        if (!api) return std::unexpected(api.error());
        return std::make_shared<desktop::Api>(std::move(*api));
    };
    parts.make_updater =
        [](const desktop::App& app) -> base::Result<std::shared_ptr<desktop::UpdaterHost>> {
        auto fetcher = updater::make_https_fetcher(base::backend_roots_pem());
        if (!fetcher) return std::unexpected(fetcher.error());
        const config::AppConfig configured = config::app_config();
        updater::AppConfig settings{std::string(configured.identifier),
                                    std::string(configured.version), std::nullopt};
        if (const auto entry = configured.plugins.find("updater");
            entry != configured.plugins.end()) {
            settings.updater = *entry;
        }
        return desktop::make_updater_host(app, std::move(settings), std::move(*fetcher),
                                          updater::running_environment());
    };
    parts.auto_refresh = desktop::auto_refresh;
    parts.tasks = std::make_shared<desktop::ThreadExecutor>();
    parts.pool = std::make_shared<desktop::ThreadExecutor>();
#if ZARVO_AUTOMATION
    // Test builds: the multi-asset workspace and its chains, which the wallet opens without.
    const char* multi_asset = std::getenv("ZARVO_AUTOMATION_MULTI_ASSET");
    parts.private_token_mode = multi_asset == nullptr || std::string_view(multi_asset) != "1";
#endif
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts; a failure ends the start in the setup hook, where the backend
    // client would be built, with the hook's message.
    const base::Status http = base::https::global_init();
    const auto shell = desktop::make_shell_app(argc, argv);
    desktop::run(*shell, setup_parts(http));
}
