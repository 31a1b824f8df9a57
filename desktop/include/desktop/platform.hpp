#pragma once

#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.hpp"

namespace desktop {

/// One file-type filter of a dialog.
struct FileFilter {
    std::string name;
    /// Extensions without the dot, such as "json".
    std::vector<std::string> extensions;
};

/// A native file dialog: its title, its single filter and, for saving, the file name offered.
/// No starting directory is set.
struct DialogRequest {
    std::string title;
    FileFilter filter;
    std::optional<std::string> default_name;
};

/// A dialog's answer given as a URL instead of a path; the command decides whether it names a
/// local file.
struct DialogUrl {
    std::string text;
};

/// Nothing chosen (the dialog was dismissed), a local path, or a URL.
using DialogAnswer = std::variant<std::monostate, std::filesystem::path, DialogUrl>;

/// What the host needs of the application package and its configuration.
struct PackageInfo {
    /// The configured application identifier, such as "ru.brastelo.zarvo".
    std::string identifier;
    std::string product_name;
    /// The package version as semantic-version text, such as "0.3.0".
    std::string version;
};

/// Everything the host asks of the window shell, so that every host test runs without a
/// display. The shell's adapter implements it; tests use a recording fake.
class Platform {
  public:
    virtual ~Platform() = default;

    /// Sends `event` with the JSON text `payload` to every listener of the page, in the order of
    /// the calls. Callable from any thread; does nothing once the window is gone; a failure to
    /// send is ignored.
    virtual void emit(std::string_view event, std::string payload) = 0;

    /// Shows a native open-one-file (save-one-file) dialog and returns at once. The future is the
    /// one-shot channel: it receives the answer once, or is broken when no answer will come
    /// (the dialog could not be shown or was torn down). Callable from any thread.
    [[nodiscard]] virtual std::future<DialogAnswer> open_dialog(DialogRequest request) = 0;
    [[nodiscard]] virtual std::future<DialogAnswer> save_dialog(DialogRequest request) = 0;

    /// Replaces the process with `executable`, the installed bundle's program. Does not return
    /// when the restart happens; when it fails it returns the failure, and the updater puts the
    /// previous version back. The recording fake returns success.
    [[nodiscard]] virtual base::Status restart(const std::filesystem::path& executable) = 0;

    /// An environment variable's value as raw bytes; nothing when it is unset, and the empty text
    /// when it is set to the empty value.
    [[nodiscard]] virtual std::optional<std::string> environment(std::string_view name) const = 0;

    /// The user's per-user data directory under which the application's own directory is made
    /// (on Linux `g_get_user_data_dir()`), or the shell's error code when it cannot be resolved.
    [[nodiscard]] virtual base::Result<std::filesystem::path> user_data_dir() const = 0;

    /// The package information and configured identifier; fixed for the life of the process.
    [[nodiscard]] virtual const PackageInfo& package() const = 0;

    /// Builds the one window from the configuration's window record with `allow` consulted for
    /// every navigation of its web view (true: allow); the page's own storage lives below
    /// `data_dir`, the application-data directory. Main thread, once, from the setup hook. Fails
    /// with the shell's error code.
    [[nodiscard]] virtual base::Status build_window(std::function<bool(std::string_view)> allow,
                                                    const std::filesystem::path& data_dir) = 0;
};

}  // namespace desktop
