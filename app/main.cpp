#include <memory>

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

desktop::SetupParts setup_parts() {
    desktop::SetupParts parts;
    parts.make_api = []() -> base::Result<std::shared_ptr<desktop::Api>> {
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
    return parts;
}

}  // namespace

int main(int argc, char** argv) {
    // Before any thread starts.
    if (!base::https::global_init()) return desktop::START_FAILURE_STATUS;
    const auto shell = desktop::make_shell_app(argc, argv);
    desktop::run(*shell, setup_parts());
}
