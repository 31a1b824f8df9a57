#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "shell/responder.hpp"

namespace shell {

class App;

/// One compiled-in page file. Both views point at static storage.
struct Asset {
    std::string_view media_type{};           // sent as Content-Type, e.g. "text/html"
    std::span<const std::uint8_t> brotli{};  // the file's bytes, Brotli-compressed
};

/// The page file for a key (the URL path with its leading "/"), or nullptr when there is none.
/// Called on the main thread.
using AssetLookup = std::function<const Asset*(std::string_view key)>;

/// The one window the application opens.
struct WindowRecord {
    std::string label{};  // the window's name, checked by the grant
    std::string url{};    // the start page below the origin, e.g. "index.html"
    std::string title{};
    int width = 800;  // initial inner size in logical pixels
    int height = 600;
    int min_width = 0;  // smallest inner size the user can resize to
    int min_height = 0;
    bool resizable = true;
    bool center = true;
    bool dark = false;  // prefer the dark variant of the native theme
};

/// Raw window icon pixels: RGBA, four bytes a pixel, rows from the top. Empty for none.
struct Icon {
    std::span<const std::uint8_t> rgba{};
    int width = 0;
    int height = 0;
};

/// Which invocations the page may make: only from pages of `origin`, only in the window
/// labelled `window`, and only these command keys ("plugin:event|listen" for an event command).
struct Grant {
    std::string origin{};  // e.g. "zarvo://localhost"
    std::string window{};  // e.g. "main"
    std::vector<std::string> commands{};
};

/// What the shell reports about the running application (the automation session's name).
struct PackageInfo {
    std::string name{};
    std::string version{};  // "major.minor.patch"
};

/// The host's command handler, called on the main thread for every admitted invocation other
/// than the two event commands: command name, argument object as JSON text (borrowed for the
/// call; may hold a password), and the responder. The handler takes the responder by moving
/// from it, or leaves it; it returns false for a command it does not know, and the shell then
/// rejects with its own plain text.
using InvokeHandler =
    std::function<bool(std::string_view command, std::string_view args_json, Responder&& reply)>;

/// Decides each navigation of the window by its URL; true allows it. Main thread.
using NavigationGuard = std::function<bool(std::string_view url)>;

/// Told once, on the main thread, that the window with this label was destroyed.
using WindowDestroyed = std::function<void(std::string_view label)>;

/// Runs once on the main thread when the event loop is ready, before it runs; builds the window
/// with `App::build_window`. An error ends `App::run` with that error and no window.
using SetupHook = std::function<base::Status(App& app)>;

/// Everything the shell is built from. Plain data and callbacks; nothing of the host.
struct AppConfig {
    PackageInfo package;
    std::string scheme = "zarvo";  // custom scheme the page files are served under
    std::string host = "localhost";
    WindowRecord window;
    Icon icon;
    AssetLookup assets;
    std::string fallback_asset = "/index.html";  // served for a path without an entry
    std::string content_security_policy{};       // sent with every HTML response; the rest get
                                                 // "default-src 'none'"
    Grant grant;
    InvokeHandler invoke;
    SetupHook setup;
    WindowDestroyed on_window_destroyed;
};

}  // namespace shell
