#pragma once

#include <filesystem>

#include "base/result.hpp"

namespace updater {

/// Replaces this process with `executable` (same process id and environment, no arguments but
/// its own path). Descriptors that are not close-on-exec, and the locks held through them,
/// survive into the new program, so the wallet lock must be close-on-exec. Give it the path of
/// the new bundle's program, never "/proc/self/exe", which names the replaced file. Returns only
/// when the replacement failed, with "restart failed".
[[nodiscard]] base::Status restart_into(const std::filesystem::path& executable);

}  // namespace updater
