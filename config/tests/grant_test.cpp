/*
 * Tests that resolving the wallet capability against the manifests yields a grant admitting
 * exactly nineteen command keys, only from `OWN_ORIGIN` in the "main" window. They also check the
 * app manifest's allow/deny permission pairs and the capability's own permission list. Edited
 * capabilities and manifest sets show how resolution treats unknown permission names, deny
 * permissions and a missing app manifest. Each test resolves its own grant, so the tests share no
 * state and need no order.
 */
#include "config/grant.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using config::Access;
using config::Capability;
using config::Grant;
using config::Manifest;
using config::OWN_ORIGIN;

// The expected keys in ascending byte order; the first test compares them with the iteration order
// of `grant.allowed`, so the order matters as well as the contents. Seventeen are app commands,
// two are event-plugin commands.
const std::vector<std::string> KEYS = {
    "plugin:event|listen", "plugin:event|unlisten", "updater_check",        "updater_install",
    "updater_state",       "wallet_activity",       "wallet_cancel_draft",  "wallet_confirm",
    "wallet_copy_address", "wallet_create",         "wallet_export",        "wallet_import",
    "wallet_lock",         "wallet_login",          "wallet_open_explorer", "wallet_prepare",
    "wallet_refresh",      "wallet_state",          "wallet_unlock",
};

// Records a resolution failure but still returns an empty grant, so the calling test goes on and
// fails on each expectation instead of aborting on `value()`.
Grant wallet_grant() {
    const base::Result<Grant> grant = config::command_grant();
    EXPECT_TRUE(grant.has_value()) << grant.error();
    return grant.value_or(Grant{});
}

// Every key must map to exactly one access entry whose windows are {"main"}, with every other
// field left at its default.
TEST(CommandGrant, ResolvesToNineteenKeysForTheMainWindowAndDeniesNothing) {
    const Grant grant = wallet_grant();
    std::vector<std::string> keys;
    for (const auto& [key, grants] : grant.allowed) {
        keys.push_back(key);
        EXPECT_EQ(grants, std::vector<Access>{{.windows = {"main"}}}) << key;
    }
    // Comparing whole vectors checks both the count and the order of the allowed keys.
    EXPECT_EQ(keys, KEYS);
    EXPECT_TRUE(grant.denied.empty());
    EXPECT_TRUE(grant.has_app_manifest);
}

TEST(CommandGrant, AdmitsEachKeyFromTheOwnOriginInMain) {
    const Grant grant = wallet_grant();
    for (const std::string& key : KEYS) EXPECT_TRUE(grant.admits(OWN_ORIGIN, "main", key)) << key;
}

// The near misses show that `admits` matches keys exactly: no case folding, no trimming, no
// hyphen/underscore swap, no prefix or suffix match, and no match on the empty key.
TEST(CommandGrant, RefusesEveryOtherCommand) {
    const Grant grant = wallet_grant();
    const std::string_view refused[] = {
        // In the event manifest's permissions, but not granted: the page cannot emit.
        "plugin:event|emit",
        "plugin:event|emit_to",
        // The shell's other components are driven only by the host.
        "plugin:window|close",
        "plugin:webview|create_webview_window",
        "plugin:menu|new",
        "plugin:path|resolve_directory",
        "plugin:app|version",
        "plugin:tray|new",
        "plugin:image|new",
        "plugin:resources|close",
        "plugin:dialog|open",
        "plugin:dialog|save",
        "plugin:updater|check",
        "plugin:updater|download_and_install",
        // Near misses of granted keys.
        "wallet_State",
        "wallet_state ",
        " wallet_state",
        "wallet-state",
        "allow-wallet-state",
        "wallet_stat",
        "wallet_states",
        "plugin:event|Listen",
        "plugin:event|listen ",
        "plugin:core:event|listen",
        "event|listen",
        "listen",
        "",
    };
    // The quotes make empty keys and keys with leading or trailing spaces visible in a failure
    // message.
    for (const std::string_view key : refused) {
        EXPECT_FALSE(grant.admits(OWN_ORIGIN, "main", key)) << '"' << key << '"';
    }
}

// The origin must equal `OWN_ORIGIN` byte for byte, so a trailing dot, an explicit port, a
// trailing slash, an IP host or an upper-case scheme are all refused. The window name is matched
// exactly too.
TEST(CommandGrant, RefusesOtherOriginsAndWindows) {
    struct Case {
        std::string_view origin;
        std::string_view window;
    };
    const Case cases[] = {
        {"https://api.zarvo.network", "main"},
        {"http://localhost", "main"},
        {"zarvo://localhost.", "main"},
        {"zarvo://localhost:80", "main"},
        {"zarvo://localhost/", "main"},
        {"zarvo://127.0.0.1", "main"},
        {"zarvo://other", "main"},
        {"ZARVO://localhost", "main"},
        {"http://ipc.localhost", "main"},
        {"null", "main"},
        {"", "main"},
        {OWN_ORIGIN, "Main"},
        {OWN_ORIGIN, "main "},
        {OWN_ORIGIN, "main2"},
        {OWN_ORIGIN, "other"},
        {OWN_ORIGIN, ""},
    };
    const Grant grant = wallet_grant();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.origin) + " / " + std::string(c.window));
        // Both an app command and an event-plugin command are checked, so both kinds of key follow
        // the same origin and window rule.
        EXPECT_FALSE(grant.admits(c.origin, c.window, "wallet_state"));
        EXPECT_FALSE(grant.admits(c.origin, c.window, "plugin:event|listen"));
    }
}

TEST(CommandGrant, RefusalText) {
    EXPECT_EQ(config::refusal_text("wallet_foo"), "Command wallet_foo not allowed by ACL");
    EXPECT_EQ(config::refusal_text("plugin:event|emit"),
              "Command plugin:event|emit not allowed by ACL");
}

// Each app command has an allow and a deny permission, named with the prefix and with underscores
// turned into hyphens. Each one names only that command, on its own side.
TEST(CommandGrant, AppManifestHasAnAllowAndADenyPermissionPerCommand) {
    struct Case {
        std::string_view command;
        std::string_view allow;
        std::string_view deny;
    };
    const Case cases[] = {
        {"updater_check", "allow-updater-check", "deny-updater-check"},
        {"updater_install", "allow-updater-install", "deny-updater-install"},
        {"updater_state", "allow-updater-state", "deny-updater-state"},
        {"wallet_activity", "allow-wallet-activity", "deny-wallet-activity"},
        {"wallet_cancel_draft", "allow-wallet-cancel-draft", "deny-wallet-cancel-draft"},
        {"wallet_confirm", "allow-wallet-confirm", "deny-wallet-confirm"},
        {"wallet_copy_address", "allow-wallet-copy-address", "deny-wallet-copy-address"},
        {"wallet_create", "allow-wallet-create", "deny-wallet-create"},
        {"wallet_export", "allow-wallet-export", "deny-wallet-export"},
        {"wallet_import", "allow-wallet-import", "deny-wallet-import"},
        {"wallet_lock", "allow-wallet-lock", "deny-wallet-lock"},
        {"wallet_login", "allow-wallet-login", "deny-wallet-login"},
        {"wallet_open_explorer", "allow-wallet-open-explorer", "deny-wallet-open-explorer"},
        {"wallet_prepare", "allow-wallet-prepare", "deny-wallet-prepare"},
        {"wallet_refresh", "allow-wallet-refresh", "deny-wallet-refresh"},
        {"wallet_state", "allow-wallet-state", "deny-wallet-state"},
        {"wallet_unlock", "allow-wallet-unlock", "deny-wallet-unlock"},
    };
    const std::vector<Manifest> manifests = config::manifests();
    const auto app = std::ranges::find(manifests, config::APP_MANIFEST, &Manifest::key);
    ASSERT_NE(app, manifests.end());
    // Exactly two permissions per command, so the app manifest holds no permission beyond these
    // seventeen pairs.
    ASSERT_EQ(app->permissions.size(), 2 * std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto allow = std::ranges::find(app->permissions, c.allow, &config::Permission::name);
        const auto deny = std::ranges::find(app->permissions, c.deny, &config::Permission::name);
        ASSERT_NE(allow, app->permissions.end());
        ASSERT_NE(deny, app->permissions.end());
        EXPECT_EQ(allow->allow, std::vector<std::string>{std::string(c.command)});
        EXPECT_TRUE(allow->deny.empty());
        EXPECT_TRUE(deny->allow.empty());
        EXPECT_EQ(deny->deny, std::vector<std::string>{std::string(c.command)});
    }
}

// The shipped capability grants only allow permissions, one per key (19), with the event listen
// and unlisten permissions named one by one.
TEST(CommandGrant, CapabilityHoldsNoDenyPermissionAndNotTheEventDefaults) {
    const Capability capability = config::wallet_capability();
    EXPECT_EQ(capability.identifier, "wallet");
    EXPECT_EQ(capability.windows, std::vector<std::string>{"main"});
    EXPECT_EQ(capability.permissions.size(), 19u);
    for (const std::string& permission : capability.permissions) {
        EXPECT_EQ(permission.find("deny-"), std::string::npos) << permission;
    }
    EXPECT_NE(std::ranges::find(capability.permissions, "core:event:allow-listen"),
              capability.permissions.end());
    EXPECT_NE(std::ranges::find(capability.permissions, "core:event:allow-unlisten"),
              capability.permissions.end());
}

TEST(CommandGrant, UnknownPermissionOrManifestIsRefused) {
    const std::vector<Manifest> manifests = config::manifests();
    // These cover an unknown app permission, an unknown event permission, a component permission
    // that is not in the event manifest, an empty name after the prefix, and an event permission
    // name missing its prefix.
    for (const std::string_view permission :
         {"allow-wallet-foo", "core:event:allow-foo", "core:window:allow-close",
          "core:event:", "allow-listen"}) {
        SCOPED_TRACE(permission);
        // A fresh capability on each pass, so every resolution holds exactly one bad name; one bad
        // name fails the whole grant instead of being skipped.
        Capability capability = config::wallet_capability();
        capability.permissions.emplace_back(permission);
        const base::Result<Grant> grant = config::resolve_grant(manifests, capability);
        ASSERT_FALSE(grant.has_value());
        EXPECT_EQ(grant.error(), "UNKNOWN_PERMISSION");
    }
}

// A deny permission wins over the allow permission for the same key, for both app and event
// commands, and leaves other keys admitted.
TEST(CommandGrant, ADenyPermissionOverridesTheAllowOne) {
    const std::vector<Manifest> manifests = config::manifests();
    Capability capability = config::wallet_capability();
    capability.permissions.emplace_back("deny-wallet-export");
    capability.permissions.emplace_back("core:event:deny-listen");
    const base::Result<Grant> grant = config::resolve_grant(manifests, capability);
    ASSERT_TRUE(grant.has_value()) << grant.error();
    // Each deny permission puts one entry in `denied`.
    EXPECT_EQ(grant->denied.size(), 2u);
    EXPECT_FALSE(grant->admits(OWN_ORIGIN, "main", "wallet_export"));
    EXPECT_FALSE(grant->admits(OWN_ORIGIN, "main", "plugin:event|listen"));
    EXPECT_TRUE(grant->admits(OWN_ORIGIN, "main", "wallet_import"));
}

// Without the app manifest, unprefixed commands pass for the own origin and "main" without a
// grant, while plugin commands are still checked against the capability. The origin is checked in
// every case.
TEST(CommandGrant, WithoutAnAppManifestOwnCommandsPassButComponentsAreChecked) {
    std::vector<Manifest> manifests = config::manifests();
    std::erase_if(manifests, [](const Manifest& m) { return m.key == config::APP_MANIFEST; });
    const Capability capability{
        .identifier = "events", .windows = {"main"}, .permissions = {"core:event:allow-listen"}};
    const base::Result<Grant> grant = config::resolve_grant(manifests, capability);
    ASSERT_TRUE(grant.has_value()) << grant.error();
    EXPECT_FALSE(grant->has_app_manifest);
    // "wallet_anything" is not one of the nineteen keys, yet it passes because no app manifest is
    // present.
    EXPECT_TRUE(grant->admits(OWN_ORIGIN, "main", "wallet_anything"));
    EXPECT_TRUE(grant->admits(OWN_ORIGIN, "main", "plugin:event|listen"));
    EXPECT_FALSE(grant->admits(OWN_ORIGIN, "main", "plugin:event|emit"));
    EXPECT_FALSE(grant->admits("https://example.org", "main", "wallet_anything"));
}

}  // namespace
