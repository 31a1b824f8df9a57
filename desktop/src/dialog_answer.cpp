/*
 * Turns a file dialog's answer, which arrives through a future, into a local path or an error
 * code. chosen_path waits on the future and takes a path as it is. It accepts a "file" URL only
 * after url_path checks its host and leading slash and percent-decodes the rest. Any other answer
 * counts as a cancellation. A missing or broken future gives "DIALOG_FAILED", and every rejected
 * URL gives "INVALID_BACKUP_PATH".
 */
#include "desktop/dialog_answer.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace desktop {
namespace {

namespace fs = std::filesystem;

constexpr base::Code INVALID_BACKUP_PATH = "INVALID_BACKUP_PATH";

// Folds only A to Z, with no locale involved, so the scheme and host comparisons behave the same
// everywhere.
char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, {}, ascii_lower, ascii_lower);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

/// The percent-decoded path; nothing for a broken escape or an encoded zero byte, which no file
/// name can hold.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // Two characters must follow the '%': for "a%4" the '%' is at 1 and the size is 3, so 1 +
        // 2 >= 3 rejects it.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0 || (high == 0 && low == 0)) return std::nullopt;
        // For "%2F" high is 2 and low is 15, giving 47, a '/', so an encoded slash becomes a real
        // separator.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

/// The local path a "file" URL names: no host or "localhost", an absolute path.
base::Result<fs::path> url_path(std::string_view url) {
    constexpr std::string_view SCHEME = "file:";
    if (url.size() < SCHEME.size() || !equal_ignoring_case(url.substr(0, SCHEME.size()), SCHEME)) {
        return std::unexpected(INVALID_BACKUP_PATH);
    }
    std::string_view rest = url.substr(SCHEME.size());
    // Query and fragment are cut before decoding, so an encoded '?' written as "%3F" stays part of
    // the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && !equal_ignoring_case(host, "localhost")) {
            return std::unexpected(INVALID_BACKUP_PATH);
        }
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::unexpected(INVALID_BACKUP_PATH);
    auto path = percent_decoded(rest);
    if (!path) return std::unexpected(INVALID_BACKUP_PATH);
    return fs::path(std::move(*path));
}

}  // namespace

base::Result<fs::path> chosen_path(std::future<DialogAnswer> answer) {
    DialogAnswer chosen;
    if (!answer.valid()) return std::unexpected(base::Code{"DIALOG_FAILED"});
    try {
        chosen = answer.get();
    } catch (...) {
        // A broken promise: the dialog went away without answering.
        return std::unexpected(base::Code{"DIALOG_FAILED"});
    }
    if (auto* path = std::get_if<fs::path>(&chosen)) return std::move(*path);
    if (auto* url = std::get_if<DialogUrl>(&chosen)) return url_path(url->text);
    return std::unexpected(base::Code{"DIALOG_CANCELLED"});
}

}  // namespace desktop
