#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

/// Where the application runs from and whether it can replace itself there.
namespace updater {

/// The program this process was started from, as the system names it now. Call it once at
/// start and keep the path: on Linux the name follows the file, so after the bundle has moved
/// it would name the moved copy. "UPDATE_LOCATION_INVALID" when it cannot be found.
[[nodiscard]] base::Result<std::filesystem::path> running_executable();

/// The bundle of a canonical executable path: three levels up (".../Name.app/Contents/MacOS/
/// program" gives ".../Name.app"), with the extension exactly "app", absolute, not under
/// "/Volumes" (by whole components) and without a component "AppTranslocation". Every failure
/// is "UPDATE_LOCATION_INVALID". Pure.
[[nodiscard]] base::Result<std::filesystem::path> bundle_from_executable(
    const std::filesystem::path& executable);

/// Whether the application can replace itself: `executable` made canonical, its bundle, the
/// bundle's parent on the same device as the temporary directory the environment names
/// (TMPDIR, else "/tmp"), the parent writable (a probe directory ".zarvo-update-check-" + six
/// random characters is made and removed at once), and the bundle itself movable: a directory
/// on its parent's device (not a mount point) that this process may write, as renaming a
/// directory rewrites its "..". Every failure is "UPDATE_LOCATION_INVALID".
[[nodiscard]] base::Status validate_location(const std::filesystem::path& executable);

/// Creates a new directory `parent`/`prefix` + six random characters from A-Z, a-z and 0-9
/// (permissions 0777 less the umask). Never reuses an existing entry: a clash fails like any
/// other error, with "directory not created".
[[nodiscard]] base::Result<std::filesystem::path> make_fresh_directory(
    const std::filesystem::path& parent, std::string_view prefix);

/// Removes `path` and everything under it without following links, first giving the owner
/// write and search rights on each directory (a copied read-only bundle otherwise keeps its
/// entries). Nothing there is not a success; any other failure is "directory not removed",
/// with part of the tree perhaps left.
[[nodiscard]] base::Status remove_tree(const std::filesystem::path& path);

}  // namespace updater
