#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"
#include "updater/recovery.hpp"

namespace updater {

/// The one top-level entry of an update archive.
inline constexpr std::string_view ARCHIVE_BUNDLE = "Zarvo.app";

/// Installs a verified update archive (a gzip tar of ARCHIVE_BUNDLE) over `bundle`. tar, run by its
/// absolute path with an environment of its own, first lists the archive: an entry that is not a
/// file, directory or link, a set-id file, a name that with the date listed before it takes
/// PATH_MAX bytes or more, an entry nested deeper than 64 levels, more than 100,000 entries or more
/// than 1 GiB declared stop it and refuse the archive before anything is written. It then extracts
/// it into a fresh stage directory ".zarvo-update-stage-" + six random characters beside the
/// bundle, keeping no owner and no mode bits beyond the umask. ARCHIVE_BUNDLE must be the stage's
/// only entry, with real directories down to "Contents/MacOS" and there the regular, executable
/// file `executable_name`, an ELF executable for x86-64. Every file and directory of it is flushed
/// to the device, it is swapped with the bundle in one step, the bundle's folder is flushed,
/// `swapped` is called, and the stage with the previous bundle in it is removed. Fails with
/// NOT_SWAPPED (the swap failed) or "install failed"; the bundle is untouched except when only the
/// stage's removal failed after the swap. Blocking.
[[nodiscard]] base::Status install_archive(std::span<const std::uint8_t> archive,
                                           const std::filesystem::path& bundle,
                                           std::string_view executable_name, const Notice& swapped);

}  // namespace updater
