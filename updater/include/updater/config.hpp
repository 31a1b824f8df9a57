#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "base/result.hpp"

namespace updater {

/// The release identifier; selects the channel "stable".
inline constexpr std::string_view STABLE_IDENTIFIER = "ru.brastelo.zarvo";
/// The beta identifier; selects the channel "beta".
inline constexpr std::string_view BETA_IDENTIFIER = "ru.brastelo.zarvo.beta";

/// What the updater reads of the application configuration.
struct AppConfig {
    /// The configured identifier, e.g. STABLE_IDENTIFIER.
    std::string identifier;
    /// The package version as text, "0.3.0" in this build.
    std::string version;
    /// The plugin settings' entry "updater" as the configuration holds it (a JSON object with
    /// "endpoints", "pubkey", "requireSignedVersion" and possibly the "dangerous..." switches);
    /// absent when the plugin settings have no such entry.
    std::optional<base::json::Value> updater;
};

/// Refuses, with "UPDATE_CONFIG_INVALID", a configuration the updater must not run with, by the
/// first rule broken: an identifier other than the two above; no "updater" entry;
/// "requireSignedVersion" other than the JSON boolean true; "pubkey" not a string or only
/// Unicode white space; any of "dangerousInsecureTransportProtocol",
/// "dangerousAcceptInvalidCerts", "dangerousAcceptInvalidHostnames" being the JSON boolean true
/// (other values pass); "endpoints" not a non-empty array of strings that each begin with
/// "https://" (case-sensitive). Pure.
[[nodiscard]] base::Status validate_config(const AppConfig& config);

/// The channel a release must carry: "stable" for STABLE_IDENTIFIER, "beta" for
/// BETA_IDENTIFIER (exact, byte-wise), else "UPDATE_CONFIG_INVALID".
[[nodiscard]] base::Result<std::string_view> channel(std::string_view identifier);

}  // namespace updater
