#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace updater {

/// A semantic version: MAJOR.MINOR.PATCH, then optional dot-separated pre-release identifiers
/// after "-" and build-metadata identifiers after "+".
struct Version {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre;
    std::vector<std::string> build;

    /// The release order: major, minor and patch as numbers; then pre-release precedence (none
    /// ranks above any, identifiers compared in turn, numeric ones by value and below
    /// alphanumeric ones, which compare as ASCII text; a longer list wins a tie); then build
    /// metadata as the last tie-break (none ranks lowest, identifiers compared the same way, a
    /// numeric one with leading zeros by value, then the one with more zeros higher). Equal only
    /// when identical.
    friend std::strong_ordering operator<=>(const Version& a, const Version& b);
    friend bool operator==(const Version& a, const Version& b) = default;
};

/// Parses the exact text (no leading "v", no spaces): numbers without leading zeros that fit in
/// 64 bits, non-empty identifiers of ASCII letters, digits and "-", numeric pre-release
/// identifiers without leading zeros. Fails with "invalid version".
[[nodiscard]] base::Result<Version> parse_version(std::string_view text);

}  // namespace updater
