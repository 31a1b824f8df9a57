#include "desktop/data_dir.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "desktop/platform.hpp"
#include "wallet-core/wallet_core.hpp"

namespace desktop {
namespace {

namespace fs = std::filesystem;

/// The wallet store's key file, whose presence marks a legacy directory as a store.
constexpr const char* KEY_FILE = "wallet.json";

/// The environment variables consulted for an identifier, in order.
struct Variables {
    std::string_view identifier;
    std::string_view first;
    std::string_view second;  // empty: none
};
constexpr Variables VARIABLES[] = {
    {BETA_IDENTIFIER, "ZARVO_BETA_APP_DATA", ""},
    {RELEASE_IDENTIFIER, "ZARVO_APP_DATA", "QUENDAL_APP_DATA"},
};

/// Anything at the path itself, a dangling link included.
bool exists_unfollowed(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

bool regular_file_followed(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

/// Creates the missing levels of `dir` owner-only, as the base-directory convention asks of a
/// default location that a new account lacks (~/.local/share); existing levels stay as they are.
base::Status create_levels(const fs::path& dir) {
    fs::path level;
    for (const auto& part : dir) {
        level /= part;
        if (::mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(base::Code{"APP_DATA_CREATE_FAILED"});
        }
    }
    return {};
}

/// The first variable of the identifier's list that is set at all, whatever its value.
std::optional<std::string> variable_for(const Platform& platform, std::string_view identifier) {
    for (const auto& row : VARIABLES) {
        if (row.identifier != identifier) continue;
        for (const auto name : {row.first, row.second}) {
            if (name.empty()) continue;
            if (auto value = platform.environment(name)) return value;
        }
    }
    return std::nullopt;
}

}  // namespace

base::Result<fs::path> migrate_default_profile(const fs::path& target) {
    // The target with its last component replaced; a trailing separator is no component.
    const fs::path last = target.has_filename() ? target : target.parent_path();
    const fs::path legacy = last.parent_path() / LEGACY_PROFILE;
    if (exists_unfollowed(target)) return target;
    if (!regular_file_followed(legacy / KEY_FILE)) return target;

    auto store = zarvo_wallet_core::WalletCore::open(legacy);
    // Another process may have made the target meanwhile; then it wins and nothing moves.
    if (exists_unfollowed(target)) return target;
    if (!store) return std::unexpected(store.error());
    // The legacy store stays open, its lock held, across the rename.
    if (::renameat2(AT_FDCWD, legacy.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return target;
        return std::unexpected(base::Code{::strerrordesc_np(errno)});
    }
    return target;
}

base::Result<fs::path> choose_data_dir(const Platform& platform) {
    const std::string_view identifier = platform.package().identifier;
    auto variable = variable_for(platform, identifier);
    fs::path chosen;
    if (identifier == BETA_IDENTIFIER || !variable) {
        auto base = platform.user_data_dir();
        if (!base) return std::unexpected(base.error());
        chosen = *base / identifier;
        // Only the default location: a directory a variable names is the user's to provide.
        if (!variable && base->is_absolute()) {
            const auto created = create_levels(*base);
            if (!created) return std::unexpected(created.error());
        }
    }
    if (variable) {
        chosen = fs::path(std::move(*variable));
    } else if (identifier == RELEASE_IDENTIFIER) {
        auto migrated = migrate_default_profile(chosen);
        if (!migrated) return std::unexpected(migrated.error());
        chosen = std::move(*migrated);
    }
    if (!chosen.is_absolute()) return std::unexpected(base::Code{"APP_DATA_MUST_BE_ABSOLUTE"});
    // The web view takes its storage path as UTF-8 and puts another in place of one that is not.
    if (!base::json::is_utf8(chosen.native()))
        return std::unexpected(base::Code{"APP_DATA_INVALID"});
    return chosen;
}

}  // namespace desktop
