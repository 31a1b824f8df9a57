#pragma once

#include <filesystem>

#include "base/process.hpp"
#include "base/result.hpp"
#include "updater/admission.hpp"
#include "updater/config.hpp"
#include "updater/fetcher.hpp"
#include "updater/host_side.hpp"
#include "updater/self_update.hpp"
#include "updater/updater_host.hpp"
#include "updater/view.hpp"

/// The update commands "updater_check" and "updater_install" ("updater_state" is in
/// updater_host.hpp). Both block the calling thread until they end: the host runs them on its
/// task runtime, never on the main thread.
namespace updater {

/// Where and with what the updater works, fixed at start.
struct Environment {
    /// The running program's path as found at start (`running_executable`).
    std::filesystem::path executable;
    /// The copy and verify tools of the backup.
    base::ToolTable tools = base::platform_tools();
    Limits limits;
};

/// The environment of this process; an executable that cannot be found is left empty, which
/// makes every install fail with "UPDATE_LOCATION_INVALID".
[[nodiscard]] Environment running_environment();

/// Closes the admission word (only from 0) for an install and checks that no transfer waits for
/// its outcome. Fails with "UPDATE_BUSY" (a unit is held or the word is closed),
/// "CORE_UNAVAILABLE" or "UPDATE_PENDING_OPERATIONS"; the word is open again after a failure
/// that got past the close.
[[nodiscard]] base::Result<InstallGuard> begin_install(HostSide& host);

/// "updater_check": asks the feed for a newer release on this platform and channel. Answers
/// "UPDATE_BUSY" at once, untouched and silent, while another update command runs; otherwise
/// leads the view through "checking" to "upToDate", "available" (the release pending) or
/// "error" and returns the last view or the failure's code.
[[nodiscard]] base::Result<UpdaterView> updater_check(const UpdaterHost& host,
                                                      const AppConfig& config, Fetcher& fetcher,
                                                      const Environment& environment);

/// "updater_install": downloads the pending update with the wallet commands kept out, locks the
/// wallet, replaces the bundle with backup and rollback, and restarts into the new bundle
/// through `HostSide::restart` (returning the "installing" view only if that returns). Answers
/// "UPDATE_BUSY", "UPDATE_NOT_AVAILABLE" or "CORE_UNAVAILABLE" without touching the view when
/// it cannot start; every later failure puts the view into "error", reopens the admission word
/// and frees the busy lock. A failure after the wallet was locked leaves it locked.
[[nodiscard]] base::Result<UpdaterView> updater_install(const UpdaterHost& host,
                                                        HostSide& host_side,
                                                        const AppConfig& config, Fetcher& fetcher,
                                                        const Environment& environment);

}  // namespace updater
