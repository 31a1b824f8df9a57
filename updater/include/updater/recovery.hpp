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
/// Told the moment the new (or, in a rollback, the previous) version stands at the bundle path.
using Notice = std::function<void()>;
/// Puts the new version at the bundle path, calling `swapped` as soon as it stands there;
/// reports only success or failure, failing with NOT_SWAPPED when the swap itself failed and
/// nothing at the bundle path was touched. Called at most once; whatever it owns (the
/// downloaded archive) is released as soon as it returns.
using InstallAction = std::move_only_function<base::Status(const Notice& swapped)>;
/// Starts the installed version in place of this process. Returns only when that failed (a
/// stand-in may return success for a replacement that would have happened).
using StartAction = std::move_only_function<base::Status()>;

/// The install action's failure that left the bundle path as it was.
inline constexpr base::Code NOT_SWAPPED{"bundle not swapped"};

/// The stage a recovery marker records.
enum class Phase : std::uint8_t { backup_ready, installed, restored, rollback_failed };

/// Makes the backup directory ".zarvo-update-backup-" + six random characters beside `bundle`,
/// backs the bundle up into it under the bundle's own name, flushes the copy to the device
/// (every file and directory of it), records "backupReady", runs the
/// install, records "installed" once the new version stands at the bundle path and starts it.
/// When the install or the start fails it rolls back and records "restored" or
/// "rollbackFailed". Fails with "UPDATE_LOCATION_INVALID" (no parent or no file name),
/// "UPDATE_BACKUP_FAILED" (nothing installed; the backup directory is removed again unless it
/// could not be made), "UPDATE_INSTALL_FAILED" (the previous bundle is back, or was never moved:
/// the backup directory is then removed too) or "UPDATE_ROLLBACK_FAILED". Otherwise, once
/// "backupReady" is written the directory stays whatever happens; a later marker write that
/// fails leaves the last phase written and changes nothing else. Returns success only when
/// `start` returns success. Blocking; the caller keeps everyone else off the bundle meanwhile.
[[nodiscard]] base::Status install_with_recovery(const std::filesystem::path& bundle,
                                                 std::string_view previous_version,
                                                 std::string_view offered_version,
                                                 const BackupAction& backup, InstallAction install,
                                                 StartAction start);

/// Runs the copy tool of `tools` (source, destination), then, only if it succeeded, the verify
/// tool (source, destination), each with every stream on the null device and waited for; a
/// tool that cannot start or exits non-zero fails with "bundle copy failed".
[[nodiscard]] base::Status copy_signed_bundle(const base::ToolTable& tools,
                                              const std::filesystem::path& source,
                                              const std::filesystem::path& destination);

/// Replaces `directory`/"recovery.json" whole: the text goes to the new file
/// "recovery.json.tmp" beside it (0666 less the umask), flushed to the device, renamed over the
/// marker, and the directory is flushed. The text is one object with "bundle",
/// "offeredVersion", "phase" and "previousVersion" in this order, each member on its own line
/// indented by two spaces, no line break after the closing brace. A bundle path that is not
/// UTF-8, or any I/O failure, is "marker not written"; the marker then holds a whole earlier
/// text (or none), or the new one when only the directory's flush failed. The temporary file is
/// removed on failure; a process ended during the write may leave it behind.
[[nodiscard]] base::Status recovery_marker(const std::filesystem::path& directory,
                                           const std::filesystem::path& bundle,
                                           std::string_view previous_version,
                                           std::string_view offered_version, Phase phase);

/// Puts `copy` back at `bundle` in one step, exchanging it with whatever stands there (not
/// following a link) so that a bundle is at the path at every moment, flushes the bundle's
/// folder, calls `restored`, then moves what came out to `directory`/"failed-install".
/// "rollback failed" when a step fails; `restored` is called only once the copy is at `bundle`.
[[nodiscard]] base::Status rollback(const std::filesystem::path& bundle,
                                    const std::filesystem::path& directory,
                                    const std::filesystem::path& copy, const Notice& restored);

}  // namespace updater
