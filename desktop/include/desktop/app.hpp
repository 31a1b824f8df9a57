#pragma once

#include <memory>

#include "base/process.hpp"
#include "desktop/executor.hpp"
#include "desktop/host.hpp"
#include "desktop/platform.hpp"
#include "desktop/updater_host.hpp"

namespace desktop {

/// The application handle that commands and tasks carry: shared references to the shell's
/// seam, the managed states and the two executors. Cheap to copy; a task keeps its own copy.
struct App {
    std::shared_ptr<Platform> platform;
    std::shared_ptr<Host> host;
    /// Null only in host tests built without an updater.
    std::shared_ptr<UpdaterHost> updater;
    /// The task runtime: command tasks, the tickers and background tasks.
    std::shared_ptr<Executor> tasks;
    /// The blocking pool: key derivation, the wallet install and the update install.
    std::shared_ptr<Executor> pool;
    /// The system tools the clipboard and explorer commands start; never null, and it outlives
    /// every copy of the handle (tests point it at fake tools of their own).
    const base::ToolTable* tools = &base::platform_tools();
};

}  // namespace desktop
