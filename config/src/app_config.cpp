/*
 * Builds the application's fixed configuration: identity, one window, content policies, build
 * paths, bundle icons, window icon pixels and updater settings. parse_version runs at compile time
 * on the build's version string, and the static_assert stops the build unless that string is
 * MAJOR.MINOR.PATCH. Because of that, app_config can dereference VERSION without a check. The
 * updater settings are a JSON object whose single endpoint joins the backend origin with
 * UPDATE_PATH. The window icon refers to the generated pixel table rather than reading a file.
 */
#include "config/app_config.hpp"

#include <optional>

#include "base/build_config.hpp"
#include "build_values.hpp"
#include "generated.hpp"

namespace config {
namespace {

constexpr std::string_view PRODUCT_NAME = "Zarvo";
constexpr std::string_view UPDATE_PATH = "/desktop-updates/zarvo/latest.json";

constexpr std::string_view CSP =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' "
    "data:; font-src 'self'; connect-src ipc: http://ipc.localhost; object-src 'none'; base-uri "
    "'none'; form-action 'none'";
constexpr std::string_view DEV_CSP =
    "default-src 'self'; script-src 'self' 'unsafe-inline'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self'; connect-src ipc: http://ipc.localhost "
    "ws://127.0.0.1:1420; object-src 'none'; base-uri 'none'; form-action 'none'";

/// "MAJOR.MINOR.PATCH" with decimal parts and no leading zeros; nothing else.
constexpr std::optional<SemVer> parse_version(std::string_view text) {
    std::uint64_t parts[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        // Worked example for "1.20.3": the first pass finds the dot at 1 and reads 1, the second
        // reads 20 from "20.3", and the last takes the whole rest, "3". A missing dot, an empty
        // part, or a multi-digit part starting with '0' (as in "01.2.3") is refused; a lone "0"
        // passes.
        const std::size_t end = i < 2 ? text.find('.') : text.size();
        if (end == std::string_view::npos || end == 0 || (end > 1 && text[0] == '0')) {
            return std::nullopt;
        }
        for (const char c : text.substr(0, end)) {
            // A part is refused before multiplying whenever the next digit could carry it past
            // UINT64_MAX. A leftover '.' or any other non-digit in the last part is also refused
            // here.
            if (c < '0' || c > '9' || parts[i] > (UINT64_MAX - 9) / 10) return std::nullopt;
            parts[i] = parts[i] * 10 + static_cast<std::uint64_t>(c - '0');
        }
        // Skips the dot after each of the first two parts; the last part consumes the remainder.
        text.remove_prefix(i < 2 ? end + 1 : end);
    }
    return SemVer{parts[0], parts[1], parts[2]};
}

constexpr std::optional<SemVer> VERSION = parse_version(build::VERSION);
static_assert(VERSION.has_value(), "the project version must be MAJOR.MINOR.PATCH");

}  // namespace

AppConfig app_config() {
    base::json::Value updater = base::json::Value::object();
    updater["endpoints"] = base::json::Value::array(
        {std::string(base::BACKEND_ORIGIN).append(UPDATE_PATH)});
    updater["pubkey"] = build::UPDATE_PUBKEY;
    updater["requireSignedVersion"] = true;
    base::json::Value plugins = base::json::Value::object();
    plugins["updater"] = std::move(updater);

    return AppConfig{
        .product_name = PRODUCT_NAME,
        .version = build::VERSION,
        .identifier = RELEASE_IDENTIFIER,
        .package = {.name = PRODUCT_NAME,
                    .version = *VERSION,
                    .package_name = "zarvo-desktop",
                    .authors = "",
                    .description = ""},
        .windows = {{.label = MAIN_WINDOW,
                     .url = "index.html",
                     .title = PRODUCT_NAME,
                     .width = 1040,
                     .height = 760,
                     .min_width = 760,
                     .min_height = 600,
                     .center = true,
                     .theme = WindowTheme::Dark,
                     .create = false}},
        .security = {.csp = CSP,
                     .dev_csp = DEV_CSP,
                     .capabilities = {WALLET_CAPABILITY},
                     .asset_protocol = false,
                     .asset_protocol_scope = {},
                     .policy_modification = true},
        .build = {.frontend_dist = "../dist", .dev_url = "http://127.0.0.1:1420/"},
        .bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                         "icons/icon.icns", "icons/icon.ico"},
        .icon = {.width = detail::ICON_SIDE,
                 .height = detail::ICON_SIDE,
                 .rgba = detail::WINDOW_ICON_RGBA},
        .plugins = std::move(plugins),
    };
}

}  // namespace config
