#include "desktop/access_code.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace desktop {
namespace {

constexpr std::size_t CODE_LENGTH = 32;

/// The UTF-8 forms of the code points with the Unicode White_Space property.
constexpr std::array<std::string_view, 25> WHITE_SPACE = {
    "\t",     "\n",     "\v",     "\f",     "\r",     " ",      "\u0085", "\u00A0", "\u1680",
    "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008",
    "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

/// The length of the white-space character `text` starts (or, with `at_end`, ends) with; 0 when
/// there is none. UTF-8 is self-synchronising, so a whole encoding at either end is that
/// character.
std::size_t white_space_at(std::string_view text, bool at_end) {
    for (const std::string_view space : WHITE_SPACE) {
        if (at_end ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

std::string_view trimmed(std::string_view text) {
    while (const std::size_t n = white_space_at(text, false)) text.remove_prefix(n);
    while (const std::size_t n = white_space_at(text, true)) text.remove_suffix(n);
    return text;
}

bool hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

base::Result<std::optional<std::string>> normalise_access_code(
    const std::optional<std::string>& code) {
    if (!code) return std::nullopt;
    const std::string_view text = trimmed(*code);
    if (text.empty()) return std::nullopt;
    if (text.size() != CODE_LENGTH || !std::ranges::all_of(text, hex_digit)) {
        return std::unexpected(base::Code{"INVALID_ACCESS_CODE"});
    }
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return lower;
}

}  // namespace desktop
