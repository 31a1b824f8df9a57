#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace desktop {

class Platform;

/// The release and beta identifiers, which choose the environment variables consulted.
inline constexpr std::string_view RELEASE_IDENTIFIER = "ru.brastelo.zarvo";
inline constexpr std::string_view BETA_IDENTIFIER = "ru.brastelo.zarvo.beta";

/// The earlier default directory, a sibling of the release directory, moved into place once.
inline constexpr std::string_view LEGACY_PROFILE = "org.quendal.demo";

/// Chooses the application-data directory. The release identifier consults "ZARVO_APP_DATA",
/// then "QUENDAL_APP_DATA"; the beta identifier "ZARVO_BETA_APP_DATA"; any other identifier
/// none. A variable set at all (even to the empty text) is used as raw bytes. Without one, the
/// directory is the user data directory joined with the identifier, for the release identifier
/// after `migrate_default_profile`; the missing levels of an absolute user data directory are
/// created first, owner-only ("APP_DATA_CREATE_FAILED"), while no parent of a directory named by
/// a variable is. The beta identifier resolves the user data directory even when its variable is
/// set. The chosen path must be absolute ("APP_DATA_MUST_BE_ABSOLUTE", tested after any
/// migration; a leading tilde is not expanded). Fails also with the platform's error or the
/// migration's.
[[nodiscard]] base::Result<std::filesystem::path> choose_data_dir(const Platform& platform);

/// Moves the legacy sibling `LEGACY_PROFILE` of `target` to `target` when nothing exists at
/// `target` (a dangling link counts as existing) and the legacy directory holds "wallet.json"
/// (a regular file, links followed) and opens as a wallet store, whose lock it holds while the
/// directory is renamed. The rename never replaces anything: when something appears at the
/// target meanwhile, nothing is moved. Returns `target`, or the legacy store's open code, or the
/// rename's system error text; nothing is moved on failure.
[[nodiscard]] base::Result<std::filesystem::path> migrate_default_profile(
    const std::filesystem::path& target);

}  // namespace desktop
