/*
 * Starts the desktop process. `run` ignores SIGPIPE, builds the shell configuration on a
 * large-stack thread, and then gives the shell hooks that call `setup` once the shell is up.
 * `setup` chooses the data directory, opens the wallet core, and makes the API client and, if
 * asked, an updater. It then builds the window with a navigation filter and posts the state ticker
 * and optional auto-refresh tasks. The hooks share the app made by setup through one shared
 * optional, and both success and failure end the process with `_exit` after flushing.
 */
#include "desktop/startup.hpp"

#include <pthread.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "desktop/data_dir.hpp"
#include "wallet-core/wallet_core.hpp"

namespace desktop {
namespace {

constexpr std::string_view ASSET_SCHEME = "zarvo";
constexpr std::string_view ASSET_HOST = "localhost";

// 8 MiB, the size named in the failure message below.
constexpr std::size_t CONFIGURATION_STACK_BYTES = 8 * 1024 * 1024;
constexpr auto STATE_TICK = std::chrono::seconds(1);

// Always returns true, so the ticker it drives never stops on its own.
bool sleep_one_tick() {
    std::this_thread::sleep_for(STATE_TICK);
    return true;
}

// `_exit` skips static destructors and atexit handlers, which is why stderr is flushed by hand
// first.
[[noreturn]] void fail_start(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    ::_exit(START_FAILURE_STATUS);
}

[[noreturn]] void fail_start(std::string_view message, std::string_view error) {
    std::string line(message);
    line += ": ";
    line += error;
    fail_start(line);
}

struct Preparation {
    Shell* shell;
    bool failed = false;
};

// Catches every exception so that none escapes the thread function; the flag reports the failure
// to the joining thread.
void* prepare_thread(void* argument) {
    auto* preparation = static_cast<Preparation*>(argument);
    try {
        preparation->shell->prepare();
    } catch (...) {
        preparation->failed = true;
    }
    return nullptr;
}

/// Runs `shell.prepare()` on a joined thread with a large stack; a failure ends the process.
void prepare_on_large_stack(Shell& shell) {
    Preparation preparation{&shell};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The thread is created only when the stack size was accepted; a failure at either step ends
    // the process before the join.
    int error = pthread_attr_setstacksize(&attributes, CONFIGURATION_STACK_BYTES);
    pthread_t thread{};
    if (error == 0) error = pthread_create(&thread, &attributes, prepare_thread, &preparation);
    pthread_attr_destroy(&attributes);
    if (error != 0) fail_start("unable to create thread with 8MiB stack", std::strerror(error));
    // Joining before reading `failed` makes the thread's write visible to this read.
    pthread_join(thread, nullptr);
    if (preparation.failed) {
        fail_start("building the generated configuration panicked during creation");
    }
}

}  // namespace

// Accepts only URLs with exactly the asset scheme, then "//", then the host "localhost". Any user
// info up to the last "@" and any port are stripped first, and the comparison is case-sensitive.
// For example, the scheme followed by "//u@localhost:8080/x" reduces to host "localhost" and is
// allowed, while a scheme with no "//" or any other host is refused.
bool allow_navigation(std::string_view url) {
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(0, colon) != ASSET_SCHEME) return false;
    std::string_view rest = url.substr(colon + 1);
    if (!rest.starts_with("//")) return false;
    rest.remove_prefix(2);
    std::string_view host = rest.substr(0, rest.find_first_of("/?#"));
    if (const auto at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
    return host.substr(0, host.find(':')) == ASSET_HOST;
}

// The epoch is raised even when the mutex is poisoned and the lock is skipped.
void on_window_destroyed(Host& host) {
    host.raise_epoch();
    if (auto held = host.guard()) (*held)->core.lock();
}

// Pauses first, then emits; with `sleep_one_tick` this sends the state about once a second for as
// long as the process runs.
void state_ticker(const App& app, const std::function<bool()>& pause) {
    while (pause()) emit(*app.platform, *app.host);
}

base::Result<App> setup(std::shared_ptr<Platform> platform, SetupParts parts) {
    const auto dir = choose_data_dir(*platform);
    if (!dir) return std::unexpected(dir.error());
    auto core = zarvo_wallet_core::WalletCore::open(*dir);
    if (!core) return std::unexpected(core.error());
    // Private-token mode is left only when the setup parts turn it off.
    if (!parts.private_token_mode) core->leave_private_token_mode();
    // A failure here drops the opened core, which releases the directory lock.
    auto api = parts.make_api();
    if (!api) return std::unexpected(api.error());

    // The updater slot starts empty and is filled below only when a factory is given.
    App app{std::move(platform),
            std::make_shared<Host>(std::move(*api), updater::Admission::make(), std::move(*core)),
            nullptr, std::move(parts.tasks), std::move(parts.pool)};
    if (parts.make_updater) {
        auto updates = parts.make_updater(app);
        if (!updates) return std::unexpected(updates.error());
        app.updater = std::move(*updates);
    }

    const auto window = app.platform->build_window(allow_navigation, *dir);
    if (!window) return std::unexpected(window.error());

    // Each posted task captures a copy of the app, so the host and platform stay alive while it
    // runs.
    app.tasks->post([app] { state_ticker(app, sleep_one_tick); });
    if (parts.auto_refresh) {
        app.tasks->post([app, ticker = std::move(parts.auto_refresh)] { ticker(app); });
    }
    return app;
}

void run(Shell& shell, SetupParts parts) {
    // With SIGPIPE ignored, a write to a closed socket returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);
    // Preparation must finish before `shell.run`, which consumes the config it built.
    prepare_on_large_stack(shell);

    // Written once by the setup hook; every hook runs on the main thread.
    auto started = std::make_shared<std::optional<App>>();
    ShellHooks hooks;
    hooks.setup = [started, parts = std::move(parts)](
                      std::shared_ptr<Platform> platform) mutable -> base::Status {
        auto app = setup(std::move(platform), std::move(parts));
        if (!app) return std::unexpected(app.error());
        *started = std::move(*app);
        return {};
    };
    hooks.window_destroyed = [started] {
        if (*started) on_window_destroyed(*(*started)->host);
    };
    hooks.invoke = [started](std::string_view name, std::string_view arguments,
                             Responder responder) {
        // Commands are declined until setup has stored the app.
        return *started && invoke(**started, name, arguments, std::move(responder));
    };

    if (const auto error = shell.run(std::move(hooks))) {
        fail_start("Zarvo desktop could not start", *error);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(0);
}

}  // namespace desktop
