#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace shell {

/// The per-user application-data directory for `identifier`: the user data directory (XDG) and
/// the identifier below it. Creates nothing. "APP_DATA_DIR_UNAVAILABLE" when the user data
/// directory is not absolute or the identifier is empty or not a single path component.
[[nodiscard]] base::Result<std::filesystem::path> app_data_dir(std::string_view identifier);

}  // namespace shell
