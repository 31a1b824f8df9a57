/*
 * Adapts the shell library to the desktop's Shell and Platform interfaces. `prepare` reads the
 * generated app configuration, assets and command grant into a shell config. `run` adds the setup,
 * window-destroyed and invoke hooks to that config, builds the shell app from it and blocks in its
 * loop. The setup hook stores the app pointer and handle that the emit, dialog and window methods
 * use later, and `run` clears the pointer when the loop returns. `prepare` must come before `run`,
 * and `run` moves the config out.
 */
#include "desktop/shell_app.hpp"

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>

#include "config/app_config.hpp"
#include "config/assets.hpp"
#include "config/grant.hpp"
#include "desktop/bridge.hpp"
#include "shell/app.hpp"
#include "shell/paths.hpp"
#include "updater/restart.hpp"

namespace desktop {
namespace {

/// The page's persistent storage (local storage with the theme) beside the wallet's files.
constexpr std::string_view WEBSITE_DATA = "webview";

/// Answers a host command through the shell's responder; dropping it unanswered lets the shell
/// reject with its own text.
class ShellSink final : public Responder::Sink {
  public:
    explicit ShellSink(shell::Responder reply) : m_reply(std::move(reply)) {}
    void resolve(std::string json) override { m_reply.resolve(json); }
    void reject(std::string json) override { m_reply.reject(json); }

  private:
    shell::Responder m_reply;
};

// Wraps the shell's dialog receiver in a deferred future, so the wait happens on whichever thread
// calls `get`, not here. A missing choice becomes a broken-promise error and a cancelled dialog an
// empty answer. A chosen text starting with "/" becomes a filesystem path, and any other text a
// URL. For example, "/tmp/x.json" gives a path.
std::future<DialogAnswer> answer_of(shell::DialogAnswer receiver) {
    // Waited for on a task thread by the command that asked; the dialog runs on the main loop.
    return std::async(std::launch::deferred, [receiver = std::move(receiver)]() mutable {
        auto choice = receiver.wait();
        if (!choice) throw std::future_error(std::future_errc::broken_promise);
        if (!*choice) return DialogAnswer{};
        const std::string& chosen = **choice;
        if (chosen.starts_with("/")) return DialogAnswer{std::filesystem::path(chosen)};
        return DialogAnswer{DialogUrl{chosen}};
    });
}

// Copies the title, filter name and extensions; a missing default name becomes an empty string.
shell::FileDialog file_dialog(const DialogRequest& request) {
    return shell::FileDialog{request.title, request.filter.name, request.filter.extensions,
                             request.default_name.value_or("")};
}

class ShellApp final : public Shell,
                       public Platform,
                       public std::enable_shared_from_this<ShellApp> {
  public:
    ShellApp(int argc, char** argv) : m_argc(argc), m_argv(argv) {}

    // Throws when the command grant cannot be read; the caller runs this on its own thread and
    // ends the process on any throw. Only the first window entry of the configuration is used, so
    // that list must not be empty.
    void prepare() override {
        const config::AppConfig app = config::app_config();
        const auto grant = config::command_grant();
        if (!grant) throw std::runtime_error("command grant");
        m_package = PackageInfo{std::string(app.identifier), std::string(app.product_name),
                                std::string(app.version)};
        // The map stores string views of the asset keys, not copies, and it answers the shell's
        // asset lookups for the life of the process.
        for (const config::Asset& asset : config::assets()) {
            m_assets.emplace(asset.key, shell::Asset{asset.media_type, asset.compressed});
        }
        const config::WindowConfig& window = app.windows.front();
        shell::AppConfig& shell = m_config;
        shell.package = {std::string(app.product_name), std::string(app.version)};
        shell.window = shell::WindowRecord{std::string(window.label),
                                           std::string(window.url),
                                           std::string(window.title),
                                           window.width,
                                           window.height,
                                           window.min_width,
                                           window.min_height,
                                           true,
                                           window.center,
                                           window.theme == config::WindowTheme::Dark};
        shell.icon = shell::Icon{app.icon.rgba, static_cast<int>(app.icon.width),
                                 static_cast<int>(app.icon.height)};
        // The shell calls this for each requested key; an unknown key yields null.
        shell.assets = [this](std::string_view key) -> const shell::Asset* {
            const auto found = m_assets.find(key);
            return found == m_assets.end() ? nullptr : &found->second;
        };
        shell.fallback_asset = std::string(config::PAGE_SHELL);
        shell.content_security_policy = config::served_policy(app.security.csp);
        shell.grant.origin = std::string(config::OWN_ORIGIN);
        shell.grant.window = std::string(config::MAIN_WINDOW);
        // Only the command names are passed to the shell; each entry's access value is not used
        // here.
        for (const auto& [key, access] : grant->allowed) shell.grant.commands.push_back(key);
    }

    std::optional<std::string> run(ShellHooks hooks) override {
        // The setup hook keeps its own shared pointer, so this object stays alive while the shell
        // holds the hook.
        std::shared_ptr<ShellApp> self = shared_from_this();
        m_config.setup = [self, setup = std::move(hooks.setup)](shell::App& app) {
            // The app pointer and handle are stored before the desktop setup runs, because that
            // setup builds the window through `build_window` and may emit.
            self->m_app = &app;
            self->m_handle = app.handle();
            return setup(self);
        };
        m_config.on_window_destroyed =
            [destroyed = std::move(hooks.window_destroyed)](std::string_view) { destroyed(); };
        m_config.invoke = [invoke = std::move(hooks.invoke)](std::string_view name,
                                                             std::string_view arguments,
                                                             shell::Responder&& reply) {
            // Each shell reply is wrapped in a sink, so desktop commands answer through the
            // generic `Responder`.
            return invoke(name, arguments,
                          Responder(std::make_unique<ShellSink>(std::move(reply))));
        };
        // The config moves into the shell app, leaving `m_config` moved-from once this line runs.
        shell::App app(std::move(m_config));
        const auto status = app.run(m_argc, m_argv);
        // Cleared because the shell app is destroyed when `run` returns.
        m_app = nullptr;
        // A failed run yields its error text; success yields no value.
        if (!status) return std::string(status.error());
        return std::nullopt;
    }

    void emit(std::string_view event, std::string payload) override {
        // Events sent before the setup hook stores the handle are dropped.
        if (m_handle) m_handle->emit(event, std::move(payload));
    }

    std::future<DialogAnswer> open_dialog(DialogRequest request) override {
        // Expects the handle stored by the setup hook.
        return answer_of(m_handle->open_file(file_dialog(request)));
    }

    std::future<DialogAnswer> save_dialog(DialogRequest request) override {
        return answer_of(m_handle->save_file(file_dialog(request)));
    }

    base::Status restart(const std::filesystem::path& executable) override {
        return updater::restart_into(executable);
    }

    std::optional<std::string> environment(std::string_view name) const override {
        // An unset variable gives no value; a variable that is set but empty gives an empty
        // string.
        const char* value = std::getenv(std::string(name).c_str());
        if (!value) return std::nullopt;
        return std::string(value);
    }

    base::Result<std::filesystem::path> user_data_dir() const override {
        // The user data directory is the parent of the app's own data directory, which is located
        // by the package identifier.
        auto own = shell::app_data_dir(m_package.identifier);
        if (!own) return std::unexpected(own.error());
        return own->parent_path();
    }

    const PackageInfo& package() const override { return m_package; }

    base::Status build_window(std::function<bool(std::string_view)> allow,
                              const std::filesystem::path& data_dir) override {
        // The page's website data goes in a "webview" folder under the chosen data directory;
        // `allow` decides which navigations the window permits.
        return m_app->build_window(shell::WindowOptions{std::move(allow), data_dir / WEBSITE_DATA});
    }

  private:
    int m_argc;
    char** m_argv;
    PackageInfo m_package;
    // Written by `prepare`, read by the shell on the main thread for the life of the process.
    std::map<std::string_view, shell::Asset, std::less<>> m_assets;
    shell::AppConfig m_config;
    // Set by the setup hook on the main thread before any command or task can run.
    shell::App* m_app = nullptr;
    std::optional<shell::Handle> m_handle;
};

}  // namespace

std::shared_ptr<Shell> make_shell_app(int argc, char** argv) {
    // Shared ownership is required because `run` calls `shared_from_this`.
    return std::make_shared<ShellApp>(argc, argv);
}

}  // namespace desktop
