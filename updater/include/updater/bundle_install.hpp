#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/result.hpp"

namespace updater {

/// The one top-level entry of an update archive.
inline constexpr std::string_view ARCHIVE_BUNDLE = "Zarvo.app";

/// Installs a verified update archive (a gzip tar of ARCHIVE_BUNDLE) over `bundle`: extracts it
/// with tar, run directly, into a fresh stage directory ".zarvo-update-stage-" + six random
/// characters beside the bundle; requires ARCHIVE_BUNDLE to be the stage's only entry, a real
/// directory holding the regular, executable file "Contents/MacOS/" + `executable_name`; swaps
/// it with the bundle in one step; removes the stage with the previous bundle in it. Fails with
/// "install failed", with the bundle untouched. Blocking.
[[nodiscard]] base::Status install_archive(std::span<const std::uint8_t> archive,
                                           const std::filesystem::path& bundle,
                                           std::string_view executable_name);

}  // namespace updater
