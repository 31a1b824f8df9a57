/*
 * Connects the updater library to the desktop app. `Updates` holds the updater state, the fixed
 * config, the fetcher and the environment. The state is built with an emitter that forwards
 * updater events to the platform. Its state, check and install calls each return the updater's
 * view as JSON text. An install gets a short-lived `InstallSide`, which gives the updater the
 * admission word, the pending-operation check, the epoch raise, a wallet lock with a state event,
 * and restart, all through the host and platform.
 */
#include "desktop/updates.hpp"

#include <utility>

#include "updater/updater_host.hpp"
#include "updater/view.hpp"

namespace desktop {
namespace {

// Passes an error through unchanged; otherwise serialises the view.
base::Result<std::string> view_text(const base::Result<updater::UpdaterView>& view) {
    if (!view) return std::unexpected(view.error());
    return updater::to_json(*view);
}

/// What an install needs of the host: the admission word, the state mutex, the epoch and the
/// "wallet-state" event, all through the application's `Host` and platform.
class InstallSide final : public updater::HostSide {
  public:
    InstallSide(std::shared_ptr<Platform> platform, std::shared_ptr<Host> host)
        : m_platform(std::move(platform)), m_host(std::move(host)) {}

    std::shared_ptr<updater::Admission> admission() override { return m_host->admission(); }

    // Reads the pending flag under the state mutex; a poisoned mutex is returned as an error, not
    // as false.
    base::Result<bool> has_pending_operations() override {
        auto held = m_host->guard();
        if (!held) return std::unexpected(held.error());
        return (*held)->core.has_pending_operations();
    }

    void raise_epoch() override { m_host->raise_epoch(); }

    base::Status lock_wallet_and_emit() override {
        {
            auto held = m_host->guard();
            if (!held) return std::unexpected(held.error());
            (*held)->core.lock();
        }
        emit(*m_platform, *m_host);
        return {};
    }

    base::Status restart(const std::filesystem::path& executable) override {
        return m_platform->restart(executable);
    }

  private:
    std::shared_ptr<Platform> m_platform;
    std::shared_ptr<Host> m_host;
};

class Updates final : public UpdaterHost {
  public:
    Updates(std::shared_ptr<Platform> platform, updater::AppConfig config,
            std::shared_ptr<updater::Fetcher> fetcher, updater::Environment environment)
        : m_platform(platform),
          m_state(updater::UpdaterHost::make(
              config.version, config.identifier,
              [platform](std::string_view event, std::string_view payload) {
                  platform->emit(event, std::string(payload));
              })),
          m_config(std::move(config)),
          m_fetcher(std::move(fetcher)),
          m_environment(std::move(environment)) {}

    base::Result<std::string> state() override {
        return view_text(updater::updater_state(m_state));
    }

    base::Result<std::string> check() override {
        return view_text(updater::updater_check(m_state, m_config, *m_fetcher, m_environment));
    }

    base::Result<std::string> install(std::shared_ptr<Host> host) override {
        // The side exists only for this install call.
        InstallSide side(m_platform, std::move(host));
        return view_text(
            updater::updater_install(m_state, side, m_config, *m_fetcher, m_environment));
    }

  private:
    std::shared_ptr<Platform> m_platform;
    updater::UpdaterHost m_state;
    const updater::AppConfig m_config;
    std::shared_ptr<updater::Fetcher> m_fetcher;
    const updater::Environment m_environment;
};

}  // namespace

std::shared_ptr<UpdaterHost> make_updater_host(const App& app, updater::AppConfig config,
                                               std::shared_ptr<updater::Fetcher> fetcher,
                                               updater::Environment environment) {
    return std::make_shared<Updates>(app.platform, std::move(config), std::move(fetcher),
                                     std::move(environment));
}

}  // namespace desktop
