#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/json.hpp"

/// The compiled-in application configuration: who the application is, its one window, the
/// policies its page is served with and where the updater looks. Data only; nothing here changes
/// while the process runs.
namespace config {

inline constexpr std::string_view RELEASE_IDENTIFIER = "ru.brastelo.zarvo";
inline constexpr std::string_view BETA_IDENTIFIER = "ru.brastelo.zarvo.beta";
/// The label of the application's one window; the command grant admits only this window.
inline constexpr std::string_view MAIN_WINDOW = "main";
/// The one capability the configuration lists (see grant.hpp).
inline constexpr std::string_view WALLET_CAPABILITY = "wallet";

/// A semantic version without pre-release or build parts.
struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    friend auto operator<=>(const SemVer&, const SemVer&) = default;
};

/// What the shell reports about the running application.
struct PackageInfo {
    std::string_view name;
    SemVer version;
    std::string_view package_name;
    std::string_view authors;
    std::string_view description;
};

/// The native frame's theme; the page has its own themes.
enum class WindowTheme { Light, Dark };

/// One window record. Sizes are inner sizes in logical pixels. Every setting not listed keeps the
/// shell's default (no position of its own, no maximum size, not full screen, standard title bar).
struct WindowConfig {
    std::string_view label;
    std::string_view url;  ///< an entry of the asset table, served at the shell's own origin
    std::string_view title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    bool center = false;
    WindowTheme theme = WindowTheme::Light;
    bool create = false;  ///< false: the shell opens no window from it; the setup hook does
};

struct SecurityConfig {
    std::string_view csp;      ///< served with every page of a release build
    std::string_view dev_csp;  ///< compiled in for the development server, never served here
    std::vector<std::string_view> capabilities;
    bool asset_protocol = false;
    std::vector<std::string_view> asset_protocol_scope;
    /// The shell may add the asset table's script hashes to "script-src" (see assets.hpp).
    bool policy_modification = true;
};

struct BuildConfig {
    std::string_view frontend_dist;  ///< relative to the configuration sources
    std::string_view dev_url;
};

/// The default window icon: rows from the top, four bytes a pixel in R, G, B, A order.
struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const std::uint8_t> rgba;
};

struct AppConfig {
    std::string_view product_name;
    std::string_view version;  ///< the version text; `package.version` is the same, parsed
    std::string_view identifier;
    PackageInfo package;
    std::vector<WindowConfig> windows;  ///< never empty; the first is the application's window
    SecurityConfig security;
    BuildConfig build;
    std::vector<std::string_view> bundle_icons;
    WindowIcon icon;
    /// Component settings by component name: exactly "updater", an object with "endpoints",
    /// "pubkey" and "requireSignedVersion".
    base::json::Value plugins;
};

/// Builds the record. Every value is a compiled-in constant (the version text is checked when
/// this file is compiled), so this fails only by running out of memory. Thread-safe; the views
/// point into static storage and stay valid for the whole process.
[[nodiscard]] AppConfig app_config();

}  // namespace config
