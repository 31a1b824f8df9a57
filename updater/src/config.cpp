#include "updater/config.hpp"

#include <cstdint>

#include "updater/codes.hpp"

namespace updater {
namespace {

bool is_white_space(char32_t c) {
    // The Unicode White_Space code points.
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f ||
           c == 0x205f || c == 0x3000;
}

/// Whether the text holds a character other than Unicode white space. A byte that does not
/// decode counts as such a character.
bool has_visible_character(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        // Sequence length from the lead byte, e.g. 0xe2 gives 3.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : 2;
        // Continuation bytes, overlong two-byte leads, leads above 0xf4 and sequences cut short by
        // the end all count as visible.
        if (lead >= 0x80 && (lead < 0xc2 || lead > 0xf4 || i + length > text.size())) return true;
        // The lead keeps its low 7 − length bits: for "e2 80 83", 0xe2 & 0x0f = 2, then
        // (2<<6|0)<<6|3 = 0x2003, a white space.
        char32_t c = length == 1 ? lead : lead & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xc0) != 0x80) return true;
            c = (c << 6) | (next & 0x3f);
        }
        if (!is_white_space(c)) return true;
        i += length;
    }
    return false;
}

bool is_true(const base::json::Value& settings, const char* key) {
    const auto it = settings.find(key);
    // An absent or non-boolean value counts as false.
    return it != settings.end() && it->is_boolean() && it->get<bool>();
}

bool endpoints_pass(const base::json::Value& settings) {
    const auto it = settings.find("endpoints");
    if (it == settings.end() || !it->is_array() || it->empty()) return false;
    for (const auto& endpoint : *it) {
        if (!endpoint.is_string() ||
            !endpoint.get_ref<const base::json::String&>().starts_with("https://")) {
            return false;
        }
    }
    return true;
}

}  // namespace

base::Status validate_config(const AppConfig& config) {
    if (!channel(config.identifier)) return std::unexpected(code::CONFIG_INVALID);
    if (!config.updater || !config.updater->is_object())
        return std::unexpected(code::CONFIG_INVALID);
    const auto& settings = *config.updater;
    if (!is_true(settings, "requireSignedVersion")) return std::unexpected(code::CONFIG_INVALID);
    const auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string() ||
        !has_visible_character(pubkey->get_ref<const base::json::String&>())) {
        return std::unexpected(code::CONFIG_INVALID);
    }
    for (const char* key : {"dangerousInsecureTransportProtocol", "dangerousAcceptInvalidCerts",
                            "dangerousAcceptInvalidHostnames"}) {
        // Only a boolean true is refused; a string such as "true" passes.
        if (is_true(settings, key)) return std::unexpected(code::CONFIG_INVALID);
    }
    if (!endpoints_pass(settings)) return std::unexpected(code::CONFIG_INVALID);
    return {};
}

base::Result<std::string_view> channel(std::string_view identifier) {
    // Any identifier other than these two is refused.
    if (identifier == STABLE_IDENTIFIER) return std::string_view{"stable"};
    if (identifier == BETA_IDENTIFIER) return std::string_view{"beta"};
    return std::unexpected(code::CONFIG_INVALID);
}

}  // namespace updater
