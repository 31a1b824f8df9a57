/*
 * Builds the command grant from the compiled-in manifests and the one capability, and answers
 * whether a page may invoke a command. manifests and wallet_capability produce the inputs.
 * resolve_grant looks up each capability permission in its manifest, turns every listed command
 * into a key with command_key, and records the capability's windows under that key. admits then
 * checks origin, denials and allowances against those keys.
 */
#include "config/grant.hpp"

#include <algorithm>

#include "config/app_config.hpp"

namespace config {
namespace {

constexpr std::string_view EVENT_MANIFEST = "core:event";
constexpr std::string_view EVENT_COMMANDS[] = {"emit", "emit_to", "listen", "unlisten"};

/// "wallet_cancel_draft" -> "wallet-cancel-draft".
std::string dashed(std::string_view command) {
    std::string name(command);
    std::ranges::replace(name, '_', '-');
    return name;
}

/// The manifest's "allow-" and "deny-" permission for each command.
Manifest allow_and_deny(std::string_view key, std::span<const std::string_view> commands) {
    // For the 17 bridge commands this yields 34 permissions; for the four event commands, 8.
    Manifest manifest{.key = std::string(key), .permissions = {}};
    for (const std::string_view command : commands) {
        manifest.permissions.push_back(
            {.name = "allow-" + dashed(command), .allow = {std::string(command)}, .deny = {}});
        manifest.permissions.push_back(
            {.name = "deny-" + dashed(command), .allow = {}, .deny = {std::string(command)}});
    }
    return manifest;
}

/// The grant key of a manifest's command: the bare name for the application's own, else
/// "plugin:" + component + "|" + command, where "core:event" is the component "event".
std::string command_key(std::string_view manifest, std::string_view command) {
    if (manifest == APP_MANIFEST) return std::string(command);
    // Example: ("core:event", "listen") gives "plugin:event|listen". A manifest key without
    // "core:" is kept whole as the component.
    if (manifest.starts_with("core:")) manifest.remove_prefix(5);
    return std::string("plugin:").append(manifest).append("|").append(command);
}

bool matches(const std::vector<Access>& grants, std::string_view window) {
    // Window labels compare exactly, and an empty list of grants never matches.
    return std::ranges::any_of(grants, [&](const Access& access) {
        return std::ranges::find(access.windows, window) != access.windows.end();
    });
}

}  // namespace

bool Grant::admits(std::string_view origin, std::string_view window, std::string_view key) const {
    // Any origin other than OWN_ORIGIN is refused before either map is consulted.
    if (origin != OWN_ORIGIN) return false;
    // A matching denial overrides any allowance, so it is checked first.
    if (const auto denial = denied.find(key);
        denial != denied.end() && matches(denial->second, window)) {
        return false;
    }
    // Without the application's manifest, only keys for component commands are looked up in
    // allowed.
    if (!has_app_manifest && !key.starts_with("plugin:")) return true;
    const auto grant = allowed.find(key);
    return grant != allowed.end() && matches(grant->second, window);
}

std::string refusal_text(std::string_view key) {
    return std::string("Command ").append(key).append(" not allowed by ACL");
}

std::vector<Manifest> manifests() {
    return {allow_and_deny(APP_MANIFEST, BRIDGE_COMMANDS),
            allow_and_deny(EVENT_MANIFEST, EVENT_COMMANDS)};
}

Capability wallet_capability() {
    Capability capability{
        .identifier = std::string(WALLET_CAPABILITY),
        .windows = {std::string(MAIN_WINDOW)},
        .permissions = {},
    };
    for (const std::string_view command : BRIDGE_COMMANDS) {
        capability.permissions.push_back("allow-" + dashed(command));
    }
    capability.permissions.push_back(std::string(EVENT_MANIFEST) + ":allow-listen");
    capability.permissions.push_back(std::string(EVENT_MANIFEST) + ":allow-unlisten");
    return capability;
}

base::Result<Grant> resolve_grant(std::span<const Manifest> manifests,
                                  const Capability& capability) {
    Grant grant;
    for (const Manifest& manifest : manifests) {
        // Set whenever any manifest carries the application key, whether or not the capability
        // names one of its permissions.
        if (manifest.key == APP_MANIFEST) grant.has_app_manifest = true;
    }
    const Access access{.windows = capability.windows};
    for (const std::string_view name : capability.permissions) {
        // The last ':' separates manifest from permission, so "core:event:allow-listen" gives
        // "core:event" and "allow-listen". A name without ':' belongs to the application manifest.
        const std::size_t colon = name.rfind(':');
        const std::string_view manifest_key =
            colon == std::string_view::npos ? APP_MANIFEST : name.substr(0, colon);
        const std::string_view permission_name =
            colon == std::string_view::npos ? name : name.substr(colon + 1);

        const auto manifest = std::ranges::find(manifests, manifest_key, &Manifest::key);
        // The first unknown manifest or permission ends resolution with an error, and no partial
        // grant is returned.
        if (manifest == manifests.end()) return std::unexpected("UNKNOWN_PERMISSION");
        const auto permission =
            std::ranges::find(manifest->permissions, permission_name, &Permission::name);
        if (permission == manifest->permissions.end()) {
            return std::unexpected("UNKNOWN_PERMISSION");
        }
        for (const std::string& command : permission->allow) {
            // Each command gets its own copy of the capability's windows. A permission listed
            // twice adds a second, equal Access.
            grant.allowed[command_key(manifest_key, command)].push_back(access);
        }
        for (const std::string& command : permission->deny) {
            grant.denied[command_key(manifest_key, command)].push_back(access);
        }
    }
    return grant;
}

base::Result<Grant> command_grant() {
    // The grant owns its string keys, so these manifests need only live for the call. The result
    // has the 17 bridge keys plus "plugin:event|listen" and "plugin:event|unlisten", and an empty
    // denied map.
    const std::vector<Manifest> all = manifests();
    return resolve_grant(all, wallet_capability());
}

}  // namespace config
