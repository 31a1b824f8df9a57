#pragma once

#include <filesystem>
#include <future>

#include "base/result.hpp"
#include "desktop/platform.hpp"

namespace desktop {

/// Waits for a file dialog's answer and returns the chosen local path. Fails with
/// "DIALOG_CANCELLED" when nothing was chosen, "DIALOG_FAILED" when the channel closed without an
/// answer, and "INVALID_BACKUP_PATH" for a URL that names no local file: only a "file" URL whose
/// host is empty or "localhost" does, its path percent-decoded (query and fragment ignored).
[[nodiscard]] base::Result<std::filesystem::path> chosen_path(std::future<DialogAnswer> answer);

}  // namespace desktop
