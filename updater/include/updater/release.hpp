#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace updater {

/// The platform name given to the feed and carried by every release offered for this build.
#ifdef __APPLE__
inline constexpr std::string_view TARGET = "darwin-x86_64";
#else
inline constexpr std::string_view TARGET = "linux-x86_64";
#endif

/// A release offered by the update feed, as the check found it.
struct Release {
    /// The running version as the check saw it; compared with `version`.
    std::string current_version;
    /// The offered version.
    std::string version;
    /// The release notes, when the manifest has them.
    std::optional<std::string> notes;
    /// The platform entry the release was taken from.
    std::string target;
    /// Where the update archive is downloaded from.
    std::string download_url;
    /// The standard base64 form of the archive's minisign signature file.
    std::string signature;
    /// The manifest's top-level "channel" when it is a string; checked by `validate_release`.
    /// Nothing else of the manifest is kept.
    std::optional<std::string> channel;

    bool operator==(const Release&) const = default;
};

/// Checks an offered release, by the first rule broken: both versions parse
/// ("UPDATE_CHECK_FAILED"); the offered version is strictly newer ("UPDATE_NOT_AVAILABLE");
/// the target is exactly `target`, the manifest's "channel" is present and exactly equal to
/// `channel`, and the download address's scheme is "https" ("UPDATE_CHANNEL_MISMATCH"). Pure.
[[nodiscard]] base::Status validate_release(const Release& release, std::string_view channel,
                                            std::string_view target);

/// The failure of `read_manifest` when "platforms" has no entry for the target.
inline constexpr base::Code NO_TARGET{"no entry for the target"};

/// The largest manifest read.
inline constexpr std::size_t MANIFEST_LIMIT = 1 << 20;
/// The deepest nesting of arrays and objects a manifest may have; its own members need 3
/// (top level, "platforms", the entry).
inline constexpr std::size_t MANIFEST_DEPTH = 16;

/// Reads a feed manifest: an object with a "version" string, optional "notes" and "pub_date"
/// strings (null counts as absent), a "channel" left to `validate_release`, and a "platforms"
/// object whose entries are objects with "url" and "signature" strings. Gives nullopt when the
/// version is not newer than `current_version` (the order of `Version`), the release for
/// `target` when it is, NO_TARGET when it is newer but "platforms" lacks the target, and
/// "UPDATE_CHECK_FAILED" for anything malformed (strict JSON, at most MANIFEST_LIMIT bytes,
/// nested at most MANIFEST_DEPTH deep, refused while reading).
[[nodiscard]] base::Result<std::optional<Release>> read_manifest(std::string_view body,
                                                                 std::string_view current_version,
                                                                 std::string_view target);

}  // namespace updater
