#pragma once

#include <array>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

/// The command grant: which commands a page may invoke, from which window. Worked out once at
/// start-up from the permission manifests and the one capability; read-only afterwards.
namespace config {

/// The origin of the pages the shell serves itself; only these pages are granted anything.
inline constexpr std::string_view OWN_ORIGIN = "zarvo://localhost";

/// The key of the application's own manifest beside the shell's.
inline constexpr std::string_view APP_MANIFEST = "__app-acl__";

/// The seventeen commands of the command bridge.
inline constexpr std::array<std::string_view, 17> BRIDGE_COMMANDS = {
    "updater_check",        "updater_install", "updater_state",       "wallet_activity",
    "wallet_cancel_draft",  "wallet_confirm",  "wallet_copy_address", "wallet_create",
    "wallet_export",        "wallet_import",   "wallet_lock",         "wallet_login",
    "wallet_open_explorer", "wallet_prepare",  "wallet_refresh",      "wallet_state",
    "wallet_unlock",
};

/// A named permission: the commands it allows and the commands it denies.
struct Permission {
    std::string name;
    std::vector<std::string> allow;
    std::vector<std::string> deny;
};

/// The permissions of the application ("__app-acl__") or of one shell component ("core:event").
struct Manifest {
    std::string key;
    std::vector<Permission> permissions;
};

/// Permissions held by the windows it names, for pages of OWN_ORIGIN. A permission is named
/// bare for the application's manifest, or "<manifest key>:<name>" for a shell manifest.
struct Capability {
    std::string identifier;
    std::vector<std::string> windows;
    std::vector<std::string> permissions;
};

/// One grant of a command: the window labels it holds for (matched exactly), pages of OWN_ORIGIN
/// only.
struct Access {
    std::vector<std::string> windows;
    friend bool operator==(const Access&, const Access&) = default;
};

/// The resolved grant. Keys are a bridge command's name, or "plugin:<component>|<command>" for a
/// shell component's command (component "event" for the manifest "core:event").
struct Grant {
    std::map<std::string, std::vector<Access>, std::less<>> allowed;
    std::map<std::string, std::vector<Access>, std::less<>> denied;
    /// Set: the application's own commands are checked as well as the components'. Clear: an
    /// application command (a key without "plugin:") passes unchecked.
    bool has_app_manifest = false;

    /// Whether a page of `origin` in the window labelled `window` may invoke `key`: some allowed
    /// grant matches and no denied grant does. Thread-safe (read-only).
    [[nodiscard]] bool admits(std::string_view origin, std::string_view window,
                              std::string_view key) const;
};

/// The shell's answer to a refused invocation: "Command <key> not allowed by ACL".
[[nodiscard]] std::string refusal_text(std::string_view key);

/// The compiled-in manifests: the application's own (an "allow-" and a "deny-" permission for
/// each bridge command, named with "-" for "_") and the shell's event manifest "core:event".
[[nodiscard]] std::vector<Manifest> manifests();

/// The capability "wallet": window "main", the seventeen "allow-" permissions and
/// "core:event:allow-listen", "core:event:allow-unlisten".
[[nodiscard]] Capability wallet_capability();

/// Adds each command the capability's permissions allow (or deny) to the allowed (or denied) map
/// under its key. Fails with "UNKNOWN_PERMISSION" when a permission or its manifest is missing.
[[nodiscard]] base::Result<Grant> resolve_grant(std::span<const Manifest> manifests,
                                                const Capability& capability);

/// resolve_grant(manifests(), wallet_capability()): nineteen allowed keys, nothing denied.
[[nodiscard]] base::Result<Grant> command_grant();

}  // namespace config
