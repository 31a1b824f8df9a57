#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace updater {

/// Replaces this process with `executable` (same process id, no arguments but its own path, and
/// the environment the user started this process with, `base::user_environment`). Every
/// descriptor but the standard streams is made close-on-exec first, so none of them, nor a lock
/// held through one (the wallet lock), reaches the new program. Give it the path of the new
/// bundle's program, never "/proc/self/exe", which names the replaced file. Returns only when the
/// replacement failed, with "restart failed" and the descriptors' close-on-exec flags as they
/// were.
[[nodiscard]] base::Status restart_into(const std::filesystem::path& executable);

}  // namespace updater
