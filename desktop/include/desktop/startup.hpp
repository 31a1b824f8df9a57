#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "desktop/app.hpp"
#include "desktop/bridge.hpp"

namespace desktop {

/// The exit status of every failed start.
inline constexpr int START_FAILURE_STATUS = 101;

/// What the setup hook builds the application with, beside the shell's platform.
struct SetupParts {
    /// Builds the backend client; fails with "HTTP_INIT_FAILED".
    std::function<base::Result<std::shared_ptr<Api>>()> make_api;
    /// Builds the updater's managed state; fails with "HTTP_INIT_FAILED" when its feed client
    /// cannot be built. When empty (host tests), the update commands answer
    /// "UPDATER_UNAVAILABLE".
    std::function<base::Result<std::shared_ptr<UpdaterHost>>(const App&)> make_updater;
    /// The auto-refresh ticker's body (`auto_refresh` of refresh.hpp in the application), run as
    /// a task that never ends; none when empty.
    std::function<void(App)> auto_refresh;
    std::shared_ptr<Executor> tasks;
    std::shared_ptr<Executor> pool;
    /// Cleared only by test builds asked for the multi-asset workspace: the opened core then
    /// leaves its private-token mode.
    bool private_token_mode = true;
};

/// The setup hook, on the main thread once the event loop is ready, in order: choose the data
/// directory (`choose_data_dir`), open the wallet core on it (leaving the private-token mode
/// when the parts say so), build the backend client, the
/// `Host` (a new admission word) and the updater's state, build the window with
/// `allow_navigation`, then start the state ticker and the auto-refresh ticker. Returns the
/// application handle, or the first step's failure (nothing later runs; what was opened is
/// dropped, which releases the directory lock).
[[nodiscard]] base::Result<App> setup(std::shared_ptr<Platform> platform, SetupParts parts);

/// The navigation guard: true exactly for URLs whose scheme is "zarvo" and whose host is
/// "localhost"; port, path, query and fragment are not examined.
[[nodiscard]] bool allow_navigation(std::string_view url);

/// The window-destroyed handler: raises the epoch counter (so work in flight drops its result),
/// then locks the wallet unless the state mutex is poisoned. Emits nothing.
void on_window_destroyed(Host& host);

/// The state ticker: forever `pause` (false ends the ticker), then `emit`. The setup hook runs
/// it with a one-second sleep as its pause; tests pass their own.
void state_ticker(const App& app, const std::function<bool()>& pause);

/// The hooks that `run` gives the window shell.
struct ShellHooks {
    /// Called once on the main thread when the event loop is ready; an error ends the start.
    std::function<base::Status(std::shared_ptr<Platform>)> setup;
    /// Called on the main thread when the window has been destroyed.
    std::function<void()> window_destroyed;
    /// The invoke handler (`invoke`); false when the call was not handled.
    std::function<bool(std::string_view name, std::string_view arguments, Responder responder)>
        invoke;
};

/// What `run` needs of the window shell beyond the platform.
class Shell {
  public:
    virtual ~Shell() = default;

    /// Builds the application configuration and the shell's start-up context; called by `run` on
    /// a thread with an 8 MiB stack. Throwing ends the start.
    virtual void prepare() = 0;

    /// Builds the application with the hooks and runs its event loop on the calling thread until
    /// its last window has closed. Returns the shell's error text when building or running
    /// failed, a setup hook's error included; nothing when the loop ended normally.
    [[nodiscard]] virtual std::optional<std::string> run(ShellHooks hooks) = 0;
};

/// The process: ignores SIGPIPE, runs `shell.prepare()` on a thread with an 8 MiB stack, then the
/// shell's event loop with the host's hooks, and ends the process with `_exit(0)` when the loop
/// returns (tasks may still run; every write is atomic). A failed start writes its message to
/// standard error and exits with status 101: "unable to create thread with 8MiB stack",
/// "building the generated configuration panicked during creation", or
/// "Zarvo desktop could not start", each followed by the error.
[[noreturn]] void run(Shell& shell, SetupParts parts);

}  // namespace desktop
