/*
 * Gives the application's data directory as the identifier joined under the user data directory,
 * failing with APP_DATA_DIR_UNAVAILABLE when that base is not absolute or the identifier is empty,
 * a dot name, or contains a slash or NUL.
 */
#include "shell/paths.hpp"

#include <glib.h>

namespace shell {

base::Result<std::filesystem::path> app_data_dir(std::string_view identifier) {
    const base::Code unavailable = "APP_DATA_DIR_UNAVAILABLE";
    const std::filesystem::path base = g_get_user_data_dir();
    const std::filesystem::path name(identifier);
    if (!base.is_absolute() || identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos ||
        identifier.find('\0') != std::string_view::npos) {
        return std::unexpected(unavailable);
    }
    return base / name;
}

}  // namespace shell
