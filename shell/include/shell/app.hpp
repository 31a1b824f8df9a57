#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "base/result.hpp"
#include "shell/config.hpp"
#include "shell/dialogs.hpp"

namespace shell {

namespace detail {
struct Core;
}

/// How the setup hook asks for the window.
struct WindowOptions {
    NavigationGuard guard{};  // required; consulted for every navigation
    // The page's persistent storage, absolute and UTF-8; made owner-only (created if absent,
    // below a parent that exists) and refused when it is a link.
    std::filesystem::path website_data_dir{};
};

/// A thread-safe, copyable reference to the running application. Every call may be made from
/// any thread and only queues work for the main loop; once the window or the application is
/// gone, emits do nothing and dialogs answer "CHANNEL_CLOSED".
class Handle {
  public:
    /// Sends the event to every page listener of `event`, in emit order: each gets the record
    /// {"event": event, "id": its listener id, "payload": payload}. `payload_json` must be a
    /// JSON text; one that is not reaches no listener. The payload is moved to the main loop.
    void emit(std::string_view event, std::string payload_json) const;

    /// Shows a native open-file (or save-file) dialog over the window and returns its answer
    /// channel. Never wait on the answer on the main thread: the dialog runs there.
    [[nodiscard]] DialogAnswer open_file(FileDialog request) const;
    [[nodiscard]] DialogAnswer save_file(FileDialog request) const;

    /// Ends the event loop; `App::run` then returns.
    void quit() const;

  private:
    friend class App;
    explicit Handle(std::shared_ptr<detail::Core> core) : m_core(std::move(core)) {}
    std::shared_ptr<detail::Core> m_core;
};

/// The application: the GTK main loop, the one window with its web view, the page files under
/// the custom scheme, the command transport and the page's events.
class App {
  public:
    explicit App(AppConfig config);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    /// Opens the display, calls the setup hook, then runs the event loop until the window is
    /// gone or `quit` is called. Call once, on the thread that becomes the main thread.
    /// Fails with "DISPLAY_UNAVAILABLE", with the setup hook's error, with "WINDOW_NOT_BUILT"
    /// when the setup hook built no window, or with "CONTENT_FILTER_FAILED".
    /// In builds with automation, the argument "--automation" lets WebDriver drive the window;
    /// otherwise the remote inspector's variables are removed from the environment first.
    [[nodiscard]] base::Status run(int argc, char** argv);

    /// Builds and shows the window of the configuration's window record. Main thread, once,
    /// from the setup hook. "WINDOW_EXISTS" on a second call; "WEBSITE_DATA_DIR_UNAVAILABLE"
    /// when the directory is not as `WindowOptions` asks or cannot be made so; the random
    /// source's code when the bridge cannot be bound to the page. The page loads once a filter
    /// that lets only the own scheme and host load stands; if it cannot be made, the window
    /// closes and `run` fails with "CONTENT_FILTER_FAILED".
    [[nodiscard]] base::Status build_window(WindowOptions options);

    /// A handle for other threads; valid beyond the life of the App.
    [[nodiscard]] Handle handle() const;

  private:
    std::shared_ptr<detail::Core> m_core;
};

}  // namespace shell
