/*
 * Parses semantic versions and orders them. parse_version first cuts build metadata after "+" and
 * then a pre-release after "-". What remains must be exactly three dot-separated numbers without
 * leading zeros. Ordering goes by major, minor and patch, then ranks a release above its
 * pre-releases, then compares the pre-release lists and finally the build lists.
 */
#include "updater/version.hpp"

#include <algorithm>
#include <charconv>
#include <optional>

namespace updater {
namespace {

constexpr base::Code INVALID{"invalid version"};

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               c == '-';
    });
}

bool has_leading_zero(std::string_view digits) {
    return digits.size() > 1 && digits.front() == '0';
}

std::optional<std::uint64_t> number(std::string_view s) {
    if (!is_digits(s) || has_leading_zero(s)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Values above the 64-bit range make from_chars fail, so they are refused.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

/// Splits on "." into identifiers; every one must be well formed.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool pre_release) {
    std::vector<std::string> out;
    for (;;) {
        const auto dot = s.find('.');
        const auto part = s.substr(0, dot);
        // Empty parts fail, as in "1.0.0-a..b". Leading zeros are refused only in numeric
        // pre-release identifiers, so build metadata "+01" is accepted.
        if (!is_identifier(part) || (pre_release && is_digits(part) && has_leading_zero(part))) {
            return std::nullopt;
        }
        out.emplace_back(part);
        if (dot == std::string_view::npos) return out;
        s.remove_prefix(dot + 1);
    }
}

/// Numeric identifiers rank below alphanumeric ones and compare by value (digit count without
/// leading zeros, then digits), then by length so that "1" and "01" are ordered, not equal.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
    const bool a_num = is_digits(a);
    const bool b_num = is_digits(b);
    if (a_num != b_num) return a_num ? std::strong_ordering::less : std::strong_ordering::greater;
    if (a_num) {
        // When the text is all zeros, the search finds nothing and the minimum keeps one "0":
        // "007" becomes "7" and "000" becomes "0".
        const auto a_value = a.substr(std::min(a.find_first_not_of('0'), a.size() - 1));
        const auto b_value = b.substr(std::min(b.find_first_not_of('0'), b.size() - 1));
        if (const auto c = a_value.size() <=> b_value.size(); c != 0) return c;
        if (const auto c = a_value.compare(b_value) <=> 0; c != 0) return c;
        return a.size() <=> b.size();  // the same value: more leading zeros rank higher
    }
    return a.compare(b) <=> 0;
}

std::strong_ordering compare_lists(const std::vector<std::string>& a,
                                   const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (const auto c = compare_identifier(a[i], b[i]); c != 0) return c;
    }
    // When one list is a prefix of the other, the shorter ranks lower: ["alpha"] is below
    // ["alpha", "1"].
    return a.size() <=> b.size();
}

}  // namespace

std::strong_ordering operator<=>(const Version& a, const Version& b) {
    if (const auto c = a.major <=> b.major; c != 0) return c;
    if (const auto c = a.minor <=> b.minor; c != 0) return c;
    if (const auto c = a.patch <=> b.patch; c != 0) return c;
    // A release ranks above any pre-release of the same numbers: 1.0.0 is above 1.0.0-rc.1.
    if (a.pre.empty() != b.pre.empty()) {
        return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    if (const auto c = compare_lists(a.pre, b.pre); c != 0) return c;
    // An empty list is a prefix of any other, so absent build metadata ranks lowest.
    return compare_lists(a.build, b.build);
}

base::Result<Version> parse_version(std::string_view text) {
    Version v;
    // Cuts "<separator><identifiers>" off the end of the text, when present.
    const auto take = [&](char separator, bool pre_release, std::vector<std::string>& out) {
        // The build part is cut first, so a "-" inside it, as in "1.0.0+build-5", is not taken as
        // a pre-release. The first "-" left starts the pre-release, so "1.0.0-rc-1" gives
        // ["rc-1"].
        const auto at = text.find(separator);
        if (at == std::string_view::npos) return true;
        auto parts = identifiers(text.substr(at + 1), pre_release);
        if (!parts) return false;
        out = std::move(*parts);
        text = text.substr(0, at);
        return true;
    };
    if (!take('+', false, v.build) || !take('-', true, v.pre)) return std::unexpected(INVALID);
    std::uint64_t* const parts[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::unexpected(INVALID);
        const auto value = number(text.substr(0, dot));
        if (!value) return std::unexpected(INVALID);
        *parts[i] = *value;
        text = i < 2 ? text.substr(dot + 1) : std::string_view{};
    }
    return v;
}

}  // namespace updater
