#pragma once

#include <filesystem>
#include <functional>
#include <string_view>

#include "base/process.hpp"
#include "base/result.hpp"

/// Replacing the application bundle so that a failed install can be undone, with every stage
/// recorded beside the bundle. Nothing in the system reads or removes what this leaves there.
namespace updater {

/// Copies the bundle `source` to `destination` and proves the copy sound.
using BackupAction = std::function<base::Status(const std::filesystem::path& source,
                                                const std::filesystem::path& destination)>;
/// Puts the new version at the bundle path; reports only success or failure. Called at most
/// once; whatever it owns (the downloaded archive) is released as soon as it returns.
using InstallAction = std::move_only_function<base::Status()>;

/// The stage a recovery marker records.
enum class Phase : std::uint8_t { backup_ready, installed, restored, rollback_failed };

/// Makes the backup directory ".zarvo-update-backup-" + six random characters beside `bundle`,
/// backs the bundle up into it under the bundle's own name, records "backupReady", runs the
/// install, then records "installed", or rolls back and records "restored" or
/// "rollbackFailed". Fails with "UPDATE_LOCATION_INVALID" (no parent or no file name),
/// "UPDATE_BACKUP_FAILED" (nothing installed; the backup directory is removed again unless it
/// could not be made), "UPDATE_INSTALL_FAILED" (the previous bundle is back) or
/// "UPDATE_ROLLBACK_FAILED". Once "backupReady" is written the directory stays whatever
/// happens; a later marker write that fails leaves the last phase written and changes nothing
/// else. Blocking; the caller keeps everyone else off the bundle meanwhile.
[[nodiscard]] base::Status install_with_recovery(const std::filesystem::path& bundle,
                                                 std::string_view previous_version,
                                                 std::string_view offered_version,
                                                 const BackupAction& backup, InstallAction install);

/// Runs the copy tool of `tools` (source, destination), then, only if it succeeded, the verify
/// tool (source, destination), each with every stream on the null device and waited for; a
/// tool that cannot start or exits non-zero fails with "bundle copy failed".
[[nodiscard]] base::Status copy_signed_bundle(const base::ToolTable& tools,
                                              const std::filesystem::path& source,
                                              const std::filesystem::path& destination);

/// Writes `directory`/"recovery.json" in place (created with 0666 less the umask, else
/// truncated) and flushes it to the device: one object with "bundle", "offeredVersion", "phase"
/// and "previousVersion" in this order, each member on its own line indented by two spaces,
/// no line break after the closing brace. A bundle path that is not UTF-8, or any I/O failure,
/// is "marker not written" (the file may be left empty or partial).
[[nodiscard]] base::Status recovery_marker(const std::filesystem::path& directory,
                                           const std::filesystem::path& bundle,
                                           std::string_view previous_version,
                                           std::string_view offered_version, Phase phase);

/// Moves whatever stands at `bundle` (not following a link) to `directory`/"failed-install",
/// then `copy` back to `bundle`. "rollback failed" when either rename fails.
[[nodiscard]] base::Status rollback(const std::filesystem::path& bundle,
                                    const std::filesystem::path& directory,
                                    const std::filesystem::path& copy);

}  // namespace updater
